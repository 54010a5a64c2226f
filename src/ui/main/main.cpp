// talvoret: the desktop program. It builds the program's objects with the
// desktop's user interface, runs the start-up (about box, settings, lists,
// bank, main window), the message loop until the main window is gone, and
// the shutdown.

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>
#include <string>

#include "app/application.h"
#include "ui/desktop.h"
#include "ui/desktop_clock.h"
#include "ui/desktop_ui.h"
#include "ui/icons.h"
#include "ui/settings_commands.h"

namespace {

using namespace talvoret;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The sort box (141): its three orders, the current one selected.
void FillSortBox(ui::MainWindow& window, const shell::Settings& settings) {
  platform::DialogControls& controls = window.controls();
  controls.ListReset(ui::main_controls::kSort);
  for (const char* order : {"Tri par nom", "Tri par taille", "Tri par date"}) {
    controls.ListAdd(ui::main_controls::kSort, order);
  }
  controls.ListSelect(ui::main_controls::kSort, settings.Tri);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("talvoret"));
  QApplication::setApplicationDisplayName(QStringLiteral("Talvoret Windows"));
  QApplication::setApplicationVersion(QStringLiteral(TALVORET_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("org.talvoret.Talvoret"));
  QApplication::setQuitOnLastWindowClosed(false);

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Talvoret: téléchargement de fichiers depuis un service Minitel"));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption dataOption(
      QStringLiteral("C"),
      QStringLiteral("Data directory (TALVORET.SRV, TALVORET.MOD, relative bank and reception "
                     "directories); default: the working directory"),
      QStringLiteral("DIR"));
  const QCommandLineOption iniOption(
      QStringLiteral("ini"),
      QStringLiteral("Settings file (default $TALVORET_INI, then ~/.config/talvoret/talvoret.ini)"),
      QStringLiteral("FILE"));
  parser.addOption(dataOption);
  parser.addOption(iniOption);
  if (!parser.parse(QApplication::arguments())) {
    std::fprintf(stderr, "talvoret: %s\n", qPrintable(parser.errorText()));
    return kExitUsage;
  }
  if (parser.isSet(QStringLiteral("help"))) parser.showHelp(kExitOk);
  if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "talvoret: argument inattendu: %s\n",
                 qPrintable(parser.positionalArguments().first()));
    return kExitUsage;
  }

  const QString dataDirectory =
      QDir::cleanPath(QDir::current().absoluteFilePath(parser.value(dataOption)));
  if (!QFileInfo(dataDirectory).isDir()) {
    std::fprintf(stderr, "talvoret: le répertoire de données n'existe pas: %s\n",
                 qPrintable(dataDirectory));
    return kExitUsage;
  }

  ui::Icons icons(qt.devicePixelRatio());
  QApplication::setWindowIcon(icons.application());
  ui::DesktopUi desktopUi(icons);
  ui::DesktopClock clock;
  ui::Desktop desktop(desktopUi, icons);
  ui::DesktopDialogs settingsDialogs(desktopUi);
  dialogs::SettingsDialogs& dialogs = settingsDialogs.dialogs();

  app::FrontEnd frontEnd{desktopUi, dialogs, dialogs, &desktop, true, {}};
  app::Options options;
  // The only reading of the process's environment; handed down from here.
  options.environment = platform::Environment::FromProcess();
  options.dataDirectory = dataDirectory.toStdString();
  if (parser.isSet(iniOption)) {
    options.settingsPath = QFileInfo(parser.value(iniOption)).absoluteFilePath().toStdString();
  }
  options.clock = &clock;
  app::Application application(frontEnd, options);
  dialogs.Attach(application.SettingsDialogParts());
  desktopUi.SetCancelFlags(&application.flags().ConnectCancelFlag, &application.stats().CancelFlag);
  desktop.onMainWindowCreated = [&](ui::MainWindow& window) {
    FillSortBox(window, application.settings());
    ui::ConnectSettingsButtons(window, application, dialogs, frontEnd.showFolder);
  };

  application.Startup();
  if (desktop.mainWindow() != nullptr) QApplication::exec();

  std::string error;
  if (application.Shutdown(&error) != 0) {
    std::fprintf(stderr, "talvoret: %s\n", error.c_str());
    return kExitFailure;
  }
  return kExitOk;
}
