// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user interface of the command-line client: message boxes become lines
// on standard error, questions are asked on the terminal when there is one
// and otherwise take a safe default, Ctrl-C is the cancel button of the
// connection or progress window, and a transfer shows a progress bar.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/user_interaction.h"

namespace talvoret::cli {

struct TerminalOptions {
  int inputFd = 0;   // where answers are read
  int outputFd = 2;  // messages, questions, progress
  // A signalfd for SIGINT (the cancel button), SIGWINCH (the bar is fitted
  // again) and the signals that end the program (SIGTERM, SIGHUP, SIGPIPE);
  // -1: none.
  int interruptFd = -1;
  bool interactive = false;  // questions are asked (a terminal on both sides)
  bool progressBar = false;  // redraw the bar in place (a terminal)
  // No progress display, and the connection's steps are not shown (the
  // last one is kept for the message of a failed call).
  bool quiet = false;
  // The line's events as they come: each frame error of a transfer.
  bool verbose = false;
  // Microseconds of the clock that paces the redraws and the pump's looks at
  // the signals (the program's, virtual in tests); empty: the system's
  // monotonic clock.
  std::function<int64_t()> nowMicros;
};

// The first line of `inputFd` without its line end. On a terminal, after
// `prompt` on `promptFd` and without echo (the terminal is restored after).
// Nothing when `interruptFd` (-1: none) becomes readable first: a signal
// came, and is left there for the program to act on.
std::optional<std::string> ReadSecretLine(int inputFd, int promptFd, const std::string& prompt,
                                          int interruptFd = -1);

class TerminalUi final : public platform::UserInteraction {
 public:
  explicit TerminalUi(TerminalOptions options);

  // What the cancel buttons of the connection and progress windows do
  // (Application::CancelConnection and CancelTransfer).
  void SetCancelButtons(std::function<void()> connection, std::function<void()> transfer) {
    cancelConnection_ = std::move(connection);
    cancelTransfer_ = std::move(transfer);
  }
  // True when a connection attempt has ended and only waits for its window
  // to be dismissed: there is no window to read here, so it is dismissed.
  void SetConnectionOver(std::function<bool()> over) { connectionOver_ = std::move(over); }
  // Ends the program at once with that exit status (a signal that ends it,
  // Ctrl-C pressed the third time); it keeps what was received. Without
  // one the program just exits.
  void SetStopNow(std::function<void(int)> stop) { stopNow_ = std::move(stop); }

  // The progress line is taken off the terminal until the next redraw
  // (before anything else is printed).
  void ClearProgressLine() { ClearBar(); }
  // Reads the signals that arrived; true when Ctrl-C was pressed.
  bool CheckInterrupt();
  // The status of a signal that ended the run (128 + its number), 0: none.
  int endingSignalStatus() const { return endingStatus_; }
  bool interactive() const { return options_.interactive; }
  bool quiet() const { return options_.quiet; }
  // The last step of the connection window, shown or not.
  const std::string& lastConnectionStatus() const { return lastStatus_; }
  // ReadSecretLine on the input, the prompt with the messages; Ctrl-C gives
  // it up.
  std::optional<std::string> ReadSecret(const std::string& prompt) {
    return ReadSecretLine(options_.inputFd, options_.outputFd, prompt, options_.interruptFd);
  }

  platform::Answer ShowMessage(const platform::Message& message) override;
  void Beep(unsigned type) override;
  void PumpMessages() override;
  void ShowMainWindow(bool) override {}

  void OpenConnectionWindow() override;
  bool ConnectionWindowOpen() override { return connectionOpen_; }
  void CloseConnectionWindow() override { connectionOpen_ = false; }
  void SetConnectionStatus(std::string_view text) override;

  void OpenProgressWindow() override;
  void CloseProgressWindow() override;
  void SetProgressTitle(std::string_view title) override;
  void SetProgressText(int control, std::string_view text) override;
  void SetProgressSlider(int control, int perMille) override;
  void ClearProgressErrors() override { errors_ = 0; }
  void AddProgressError(std::string_view text) override;
  void SetProgressErrorTop(int) override {}

  // Ctrl-C presses so far.
  int interrupts() const { return interrupts_; }
  // Every error message box shown (exclamation icon), for the exit status.
  int warnings() const { return warnings_; }

  // The bar's line as drawn on a terminal that many columns wide.
  std::string ProgressLine(int columns) const;

 private:
  void Write(const std::string& text);
  void Line(const std::string& text);
  void ClearBar();
  void DrawBar(bool force);
  void MeasureTerminal();
  int64_t NowMicros() const;
  std::optional<platform::Answer> Ask(const platform::Message& message);

  TerminalOptions options_;
  std::function<void()> cancelConnection_;
  std::function<void()> cancelTransfer_;
  bool connectionCancelled_ = false;
  std::function<bool()> connectionOver_;
  std::function<void(int)> stopNow_;
  int columns_ = 80;
  int endingStatus_ = 0;
  bool connectionOpen_ = false;
  std::string lastStatus_;
  bool progressOpen_ = false;
  std::string title_;
  std::map<int, std::string> texts_;
  int overall_ = 0;
  int errors_ = 0;
  bool barShown_ = false;
  int64_t lastDraw_ = 0;
  int64_t lastPump_ = 0;
  int interrupts_ = 0;
  int warnings_ = 0;
};

}  // namespace talvoret::cli
