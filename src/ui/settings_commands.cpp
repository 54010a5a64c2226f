// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings_commands.h"

#include <utility>

namespace talvoret::ui {

// Puts a new handler in front of the one already in the window's onCommand, so it has to run after
// that one is set. The application and the dialogs are captured by reference and must outlive the
// handler.
void ConnectSettingsButtons(MainWindow& window, app::Application& application,
                            dialogs::SettingsDialogs& dialogs,
                            std::function<void(uint32_t)> showFolder) {
  WidgetControls& controls = window.controls();
  // Captures are initialised before the assignment, so next holds the old handler when onCommand
  // is overwritten.
  controls.onCommand = [&application, &dialogs, showFolder = std::move(showFolder),
                        next = std::move(controls.onCommand)](int id, platform::Notification notification) {
    if (notification != platform::Notification::Clicked) {
      if (next) next(id, notification);
      return;
    }
    switch (id) {
      case app::mainwindow::kService:
        application.ChooseService();
        // Runs whatever ChooseService returned, even when the choice was cancelled.
        if (showFolder) showFolder(0);
        return;
      case app::mainwindow::kModem:
        application.ConfigureConnection();
        return;
      case app::mainwindow::kPreferences:
        dialogs.Preferences();
        return;
      default:
        if (next) next(id, notification);
    }
  };
}

}  // namespace talvoret::ui
