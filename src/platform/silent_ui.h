// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A user who sees nothing and confirms every box: for benchmarks, fuzzing
// and runs without any front end.

#include <functional>

#include "platform/user_interaction.h"

namespace talvoret::platform {

class SilentUi final : public UserInteraction {
 public:
  // Runs at every pump: where a fuzz target or benchmark presses Annuler.
  std::function<void()> onPump;

  Answer ShowMessage(const Message&) override { return Answer::Ok; }
  void Beep(unsigned) override {}
  void PumpMessages() override {
    if (onPump) onPump();
  }
  void ShowMainWindow(bool) override {}
  void OpenConnectionWindow() override {}
  bool ConnectionWindowOpen() override { return false; }
  void CloseConnectionWindow() override {}
  void SetConnectionStatus(std::string_view) override {}
  void OpenProgressWindow() override {}
  void CloseProgressWindow() override {}
  void SetProgressTitle(std::string_view) override {}
  void SetProgressText(int, std::string_view) override {}
  void SetProgressSlider(int, int) override {}
  void ClearProgressErrors() override {}
  void AddProgressError(std::string_view) override {}
  void SetProgressErrorTop(int) override {}
};

}  // namespace talvoret::platform
