// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fake_ui.h"

namespace talvoret::testing {

// Turns the core's calls into recorded state and scripted replies. ShowMessage stores the message
// before its hook runs, so the hook can still queue the answer to that very question.
platform::Answer FakeUi::ShowMessage(const platform::Message& message) {
  messages.push_back(message);
  if (onMessage) onMessage(message);
  // A box with only an OK button takes nothing from the queue, so scripted answers stay aligned
  // with real questions.
  if (message.buttons == platform::Buttons::Ok) return platform::Answer::Ok;
  if (answers.empty()) return defaultAnswer;
  platform::Answer answer = answers.front();
  answers.pop_front();
  return answer;
}

void FakeUi::PumpMessages() {
  ++pumps;
  if (onPump) onPump();
}

void FakeUi::OpenConnectionWindow() {
  connectionWindowOpen = true;
  ++connectionWindowOpens;
}

void FakeUi::SetConnectionStatus(std::string_view text) { connectionStatus.emplace_back(text); }

void FakeUi::OpenProgressWindow() {
  progressWindowOpen = true;
  ++progressWindowOpens;
}

// Keeps the latest title and the history, so a passing title can still be checked.
void FakeUi::SetProgressTitle(std::string_view title) {
  progressTitle = std::string(title);
  progressTitles.push_back(progressTitle);
}

std::vector<std::string> FakeUi::MessageTexts() const {
  std::vector<std::string> texts;
  for (const auto& m : messages) texts.push_back(m.text);
  return texts;
}

}  // namespace talvoret::testing
