// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of the seven settings dialogs for the documentation: each is
// opened on the program's current values, saved as dialog-N.png (N its
// number) and cancelled, so that nothing changes.

#include <QString>

#include "app/application.h"
#include "ui/procedure_dialog.h"

namespace talvoret::ui {

inline constexpr int kSettingsDialogPictures = 7;

// The number of pictures saved into `directory`.
int SaveSettingsDialogPictures(app::Application& app, platform::UserInteraction& ui,
                               ProcedureDialogHost& host, const QString& directory);

}  // namespace talvoret::ui
