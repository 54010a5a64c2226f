// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings dialogs of the desktop program, run by its dialog host, and
// the main window's buttons that open them: "S&ervice...", "M&odem..." and
// "&Préférences...".

#include <cstdint>
#include <functional>

#include "app/application.h"
#include "dialogs/settings_dialogs.h"
#include "ui/desktop_ui.h"
#include "ui/main_window.h"
#include "ui/procedure_dialog.h"

namespace talvoret::ui {

class DesktopDialogs {
 public:
  explicit DesktopDialogs(DesktopUi& ui) : host_(ui), dialogs_(host_, ui) {}
  DesktopDialogs(const DesktopDialogs&) = delete;
  DesktopDialogs& operator=(const DesktopDialogs&) = delete;

  dialogs::SettingsDialogs& dialogs() { return dialogs_; }
  ProcedureDialogHost& host() { return host_; }

 private:
  ProcedureDialogHost host_;
  dialogs::SettingsDialogs dialogs_;
};

// Handles the three buttons; every other command goes on to the handler the
// window had. `showFolder` shows a folder of the catalogue (0: the root).
void ConnectSettingsButtons(MainWindow& window, app::Application& application,
                            dialogs::SettingsDialogs& dialogs,
                            std::function<void(uint32_t)> showFolder);

}  // namespace talvoret::ui
