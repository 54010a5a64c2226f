// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything the core shows to the user or asks of them. The desktop program
// implements it with widgets, the command-line client with the terminal, the
// tests with a scripted fake. Texts are UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace talvoret::platform {

enum class Icon { None, Information, Exclamation, Question };
enum class Buttons { Ok, YesNo, YesNoCancel };
enum class Answer { Ok, Yes, No, Cancel };
enum class Owner { None, MainWindow, ProgressWindow, ConnectionWindow };

struct Message {
  std::string text;
  std::string caption;  // empty: the host's default caption
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
  Owner owner = Owner::None;
  // For a host with nobody to ask: the answer of a question that loses
  // nothing.
  Answer safeAnswer = Answer::Yes;
};

// Controls of the progress window (dialog 5).
namespace progress {
inline constexpr int kReceived = 200;
inline constexpr int kElapsed = 201;
inline constexpr int kRate = 202;
inline constexpr int kRemaining = 203;
inline constexpr int kTimeLeft = 204;
inline constexpr int kOverallSlider = 205;
inline constexpr int kFrameSlot = 207;
inline constexpr int kFrameLength = 208;
inline constexpr int kFrameSlider = 209;
inline constexpr int kErrorList = 211;
}  // namespace progress

class UserInteraction {
 public:
  virtual ~UserInteraction() = default;

  virtual Answer ShowMessage(const Message& message) = 0;
  virtual void Beep(unsigned type) = 0;
  // Serves pending user-interface events without waiting for any.
  virtual void PumpMessages() = 0;

  // Main window (dialog 1): hidden while a connection or transfer runs.
  virtual void ShowMainWindow(bool visible) = 0;

  // Connection window (dialog 4) and its status text (control 200).
  virtual void OpenConnectionWindow() = 0;
  virtual bool ConnectionWindowOpen() = 0;
  virtual void CloseConnectionWindow() = 0;
  virtual void SetConnectionStatus(std::string_view text) = 0;

  // Progress window (dialog 5).
  virtual void OpenProgressWindow() = 0;
  virtual void CloseProgressWindow() = 0;
  virtual void SetProgressTitle(std::string_view title) = 0;
  virtual void SetProgressText(int control, std::string_view text) = 0;
  virtual void SetProgressSlider(int control, int perMille) = 0;
  virtual void ClearProgressErrors() = 0;
  virtual void AddProgressError(std::string_view text) = 0;
  virtual void SetProgressErrorTop(int index) = 0;
};

}  // namespace talvoret::platform
