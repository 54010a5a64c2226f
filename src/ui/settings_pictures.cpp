#include "ui/settings_pictures.h"

#include <QCoreApplication>
#include <QPixmap>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "dialogs/choice_dialog.h"
#include "dialogs/directory_dialog.h"
#include "dialogs/minitel_dialog.h"
#include "dialogs/modem_dialog.h"
#include "dialogs/modem_editor_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/service_editor_dialog.h"
#include "dialogs/settings_dialogs.h"

namespace talvoret::ui {

int SaveSettingsDialogPictures(app::Application& app, ProcedureDialogHost& host,
                               const QString& directory) {
  // The dialogs are cancelled, but they work on copies all the same.
  shell::Settings settings = app.settings();
  dialogs::SettingsParts parts = app.SettingsDialogParts();
  dialogs::SettingsDialogs editors(host, app.ui());
  config::ModemRecord modem;
  if (const config::ModemRecord* current = app.current().modem) modem = *current;
  config::ServiceRecord service;
  if (const config::ServiceRecord* current = app.services().FindService(settings.Nom)) {
    service = *current;
  }
  int modemIndex = -1;

  std::vector<std::unique_ptr<dialogs::DialogProcedure>> all;
  all.push_back(std::make_unique<dialogs::StdDlgProc>());
  all.push_back(std::make_unique<dialogs::MinDlgProc>(settings, parts.listPorts));
  all.push_back(std::make_unique<dialogs::ModDlgProc>(settings, app.modems(), editors,
                                                      parts.listPorts, modemIndex));
  all.push_back(std::make_unique<dialogs::CnfDlgProc>(modem));
  all.push_back(std::make_unique<dialogs::RepDlgProc>(settings, app.services(), editors));
  all.push_back(std::make_unique<dialogs::SrvDlgProc>(service));
  all.push_back(std::make_unique<dialogs::PrefDlgProc>(settings, app.ui(), nullptr));

  int saved = 0;
  auto previous = std::exchange(host.onShown, [&](ProcedureDialog& dialog) {
    QCoreApplication::processEvents();
    const QString path = directory + QStringLiteral("/%1.png").arg(dialog.objectName());
    if (dialog.grab().save(path)) {
      ++saved;
    } else {
      std::fprintf(stderr, "talvoret: cannot write %s\n", qPrintable(path));
    }
    dialog.reject();
  });
  for (auto& procedure : all) host.RunModal(*procedure);
  host.onShown = std::move(previous);
  return saved;
}

}  // namespace talvoret::ui
