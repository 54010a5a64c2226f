// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window (dialog 1, "Talvoret Windows 1.1.2"): every control of the
// design under its id, with its labels and frames. The close box and
// "&Quitter" (122) run onQuit; every other user action reaches
// controls().onCommand with the control's id, for the browsing and command
// logic to handle.

#include <functional>

#include "app/main_window_ids.h"
#include "ui/dialog_window.h"

class QListWidget;

namespace talvoret::ui {

inline constexpr int kMainDialog = 1;

// Height of an entry of list 105, in pixels.
inline constexpr int kEntryHeight = 13;

class MainWindow final : public DialogWindow {
 public:
  MainWindow();

  QListWidget* entries() const;
  std::function<void()> onQuit;

  void reject() override;  // Escape does not close the main window

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace talvoret::ui
