// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's commands: each control of dialog 1 forwarded to the
// application's command of the same role, the owner-drawn entries of list
// 105, the keyboard focus back on that list when the window shows again, and
// quitting refused while a long command runs (its windows are still open).

#include "app/application.h"
#include "ui/icons.h"
#include "ui/main_window.h"

namespace talvoret::ui {

// Handles every command but the settings buttons (ConnectSettingsButtons),
// which go on to the handler the window had.
void ConnectMainWindowCommands(MainWindow& window, app::Application& application,
                               const Icons& icons);

}  // namespace talvoret::ui
