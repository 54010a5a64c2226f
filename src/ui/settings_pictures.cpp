// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings_pictures.h"

#include <QCoreApplication>
#include <QPixmap>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "dialogs/settings_tour.h"

namespace talvoret::ui {

// Runs each dialog of the tour modally and lets the host's onShown hook save and reject it from
// inside RunModal, so no user is needed.
int SaveSettingsDialogPictures(app::Application& app, platform::UserInteraction& ui,
                               ProcedureDialogHost& host, const QString& directory) {
  // The dialogs are cancelled, but they work on copies all the same.
  const dialogs::SettingsDialogTour tour(app.SettingsDialogParts(), host, ui);

  int saved = 0;
  auto previous = std::exchange(host.onShown, [&](ProcedureDialog& dialog) {
    // Lets pending layout and paint events run before the grab.
    QCoreApplication::processEvents();
    const QString path = directory + QStringLiteral("/%1.png").arg(dialog.objectName());
    if (dialog.grab().save(path)) {
      ++saved;
    } else {
      std::fprintf(stderr, "talvoret: cannot write %s\n", qPrintable(path));
    }
    // Also reached when saving failed; without it RunModal would wait for a user.
    dialog.reject();
  });
  for (const auto& procedure : tour.dialogs()) host.RunModal(*procedure);
  // The hook refers to locals of this call and must not outlast it.
  host.onShown = std::move(previous);
  return saved;
}

}  // namespace talvoret::ui
