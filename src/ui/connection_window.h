// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The connection window (dialog 4, "Connexion en cours..."): the status
// text of the call (control 200, replaced at each step) and the cancel
// button (2, the default button). The cancel button, Escape and the close
// box only run onCancel (which sets ConnectCancelFlag); the window stays
// until the connecting code has seen the flag and closes it.

#include <functional>

#include "ui/dialog_window.h"

namespace talvoret::ui {

inline constexpr int kConnectionDialog = 4;
inline constexpr int kConnectionStatus = 200;

class ConnectionWindow final : public DialogWindow {
 public:
  explicit ConnectionWindow(QWidget* owner);

  std::function<void()> onCancel;
  void reject() override;  // Escape

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace talvoret::ui
