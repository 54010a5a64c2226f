// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted user: records everything the core shows and answers message
// boxes from a queue. OnPump runs at every PumpMessages, so a test can press
// a cancel button at a chosen moment.

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/user_interaction.h"

namespace talvoret::testing {

class FakeUi : public platform::UserInteraction {
 public:
  platform::Answer ShowMessage(const platform::Message& message) override;
  void Beep(unsigned type) override { beeps.push_back(type); }
  void PumpMessages() override;
  void ShowMainWindow(bool visible) override { mainWindowVisible = visible; }

  void OpenConnectionWindow() override;
  bool ConnectionWindowOpen() override { return connectionWindowOpen; }
  void CloseConnectionWindow() override { connectionWindowOpen = false; }
  void SetConnectionStatus(std::string_view text) override;

  void OpenProgressWindow() override;
  void CloseProgressWindow() override { progressWindowOpen = false; }
  void SetProgressTitle(std::string_view title) override;
  void SetProgressText(int control, std::string_view text) override {
    progressTexts[control] = std::string(text);
  }
  void SetProgressSlider(int control, int perMille) override { sliders[control] = perMille; }
  void ClearProgressErrors() override { errors.clear(); }
  void AddProgressError(std::string_view text) override { errors.emplace_back(text); }
  void SetProgressErrorTop(int index) override { errorTop = index; }

  // Script.
  std::deque<platform::Answer> answers;                   // next answers to questions
  platform::Answer defaultAnswer = platform::Answer::Ok;  // when the queue is empty
  std::function<void()> onPump;
  std::function<void(const platform::Message&)> onMessage;

  // Record.
  std::vector<platform::Message> messages;
  std::vector<unsigned> beeps;
  long pumps = 0;
  bool mainWindowVisible = true;
  bool connectionWindowOpen = false;
  int connectionWindowOpens = 0;
  std::vector<std::string> connectionStatus;  // every text set, in order
  bool progressWindowOpen = false;
  int progressWindowOpens = 0;
  std::string progressTitle;
  std::vector<std::string> progressTitles;  // every title set, in order
  std::map<int, std::string> progressTexts;
  std::map<int, int> sliders;
  std::vector<std::string> errors;
  int errorTop = -1;

  // The texts of every message shown.
  std::vector<std::string> MessageTexts() const;
};

}  // namespace talvoret::testing
