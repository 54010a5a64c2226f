// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <optional>
#include <string>

#include "app/application.h"
#include "app/data_directory.h"
#include "ui/desktop.h"
#include "ui/desktop_clock.h"
#include "ui/desktop_ui.h"
#include "ui/icons.h"
#include "ui/main_commands.h"
#include "ui/picture_run.h"
#include "ui/program_options.h"
#include "ui/settings_commands.h"
#include "platform/files.h"

namespace {

using namespace talvoret;

// Connects the program's objects and turns the outcome into an exit code. The options and the data
// directory are checked before any of those objects is built, so a usage error leaves nothing to
// shut down. The interface objects come next, then the application that uses them, then the
// callbacks that lead from the windows back into the application; all of these must be in place
// before Startup(). A failed shutdown or an incomplete picture run ends with 1.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const ui::ProgramIdentity kIdentity{
    QStringLiteral("talvoret"), QStringLiteral(TALVORET_VERSION),
    QStringLiteral("Talvoret: téléchargement de fichiers depuis un service Minitel")};

const QString kDataOption = QStringLiteral("C");
const QString kIniOption = QStringLiteral("ini");
const QString kPicturesOption = QStringLiteral("pictures");

// Used twice, by AnswerInformationOptions and on main's own parser, so that both know the same
// options.
void AddOptions(QCommandLineParser& parser) {
  parser.addOption(QCommandLineOption(
      kDataOption,
      QStringLiteral("Data directory (TALVORET.SRV, TALVORET.MOD, relative bank and reception "
                     "directories); default: the working directory"),
      QStringLiteral("DIR")));
  parser.addOption(QCommandLineOption(
      kIniOption,
      QStringLiteral("Settings file (default $TALVORET_INI, then ~/.config/talvoret/talvoret.ini)"),
      QStringLiteral("FILE")));
  // The documentation pictures (scripts/screenshots).
  QCommandLineOption pictures(kPicturesOption,
                              QStringLiteral("Save pictures of the windows into DIR"),
                              QStringLiteral("DIR"));
  pictures.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(pictures);
}

}  // namespace

int main(int argc, char** argv) {
  talvoret::platform::TreatFileSizeLimitAsWriteFailure();
  // Comes before QApplication, whose constructor ends the program when it cannot open a display.
  ui::AnswerInformationOptions(argc, argv, kIdentity, AddOptions);
  QApplication qt(argc, argv);
  ui::SetProgramIdentity(kIdentity);
  QApplication::setDesktopFileName(QStringLiteral("org.talvoret.Talvoret"));
  // The main window is hidden while a connection or progress window is open. With automatic
  // quitting, closing that window could count as closing the last one and end the message loop.
  QApplication::setQuitOnLastWindowClosed(false);

  QCommandLineParser parser;
  parser.setApplicationDescription(kIdentity.description);
  parser.addHelpOption();
  parser.addVersionOption();
  AddOptions(parser);
  // parse() only returns false on an error, where process() would report it and exit by itself;
  // this keeps the message and the exit code 2 here, and leaves help and version to the tests
  // below.
  if (!parser.parse(QApplication::arguments())) {
    std::fprintf(stderr, "talvoret: %s\n", qPrintable(parser.errorText()));
    return kExitUsage;
  }
  // showHelp() and showVersion() end the process and do not return.
  if (parser.isSet(QStringLiteral("help"))) parser.showHelp(kExitOk);
  if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "talvoret: argument inattendu: %s\n",
                 qPrintable(parser.positionalArguments().first()));
    return kExitUsage;
  }

  // -C, or the working directory when it holds the lists, or the user's data
  // directory (seeded from an installation's share/talvoret/): a program
  // started from the desktop menu starts in the home directory.
  // The only reading of the process's environment; handed down from here.
  const platform::Environment environment = platform::Environment::FromProcess();
  const QString dataDirectory = QString::fromStdString(app::DataDirectoryFor(
      environment, parser.isSet(kDataOption) ? parser.value(kDataOption).toStdString() : "",
      QCoreApplication::applicationFilePath().toStdString()));
  // isDir() is false both for a missing path and for a plain file, so either one ends here.
  if (!QFileInfo(dataDirectory).isDir()) {
    std::fprintf(stderr, "talvoret: le répertoire de données n'existe pas: %s\n",
                 qPrintable(dataDirectory));
    return kExitUsage;
  }

  // Pixmaps need the QApplication above. Locals are destroyed in reverse order, so the icons, the
  // interface and the clock outlive the application object declared after them; keep this order.
  ui::Icons icons(qt.devicePixelRatio());
  QApplication::setWindowIcon(icons.application());
  ui::DesktopUi desktopUi(icons);
  ui::DesktopClock clock;
  ui::Desktop desktop(desktopUi, icons);
  ui::DesktopDialogs settingsDialogs(desktopUi);
  dialogs::SettingsDialogs& dialogs = settingsDialogs.dialogs();

  app::FrontEnd frontEnd{desktopUi, dialogs, dialogs, &desktop, true, {}};
  app::Options options;
  options.environment = environment;
  options.dataDirectory = dataDirectory.toStdString();
  if (parser.isSet(kIniOption)) {
    // Made absolute against the present working directory, so a later change of directory would
    // not make it name another file.
    options.settingsPath = QFileInfo(parser.value(kIniOption)).absoluteFilePath().toStdString();
  }
  options.clock = &clock;
  app::Application application(frontEnd, options);
  // The two need each other: the application takes the dialogs through frontEnd, so its own parts
  // can be attached only once it exists.
  dialogs.Attach(application.SettingsDialogParts());
  // The callbacks capture the application by reference and may run only while it exists.
  desktopUi.onCancelConnection = [&application] { application.CancelConnection(); };
  desktopUi.onCancelTransfer = [&application] { application.CancelTransfer(); };
  // Has to be set before Startup(), which brings up the main window; the window's controls are
  // attached before any command is connected to them.
  desktop.onMainWindowCreated = [&](ui::MainWindow& window) {
    application.AttachMainWindow(window.controls());
    ui::ConnectMainWindowCommands(window, application, icons);
    // "S&ervice..." shows the root itself.
    ui::ConnectSettingsButtons(window, application, dialogs, {});
  };

  // Stays empty without the pictures option, so testing it later also tests for the option.
  std::optional<ui::PictureRun> pictures;
  if (parser.isSet(kPicturesOption)) {
    pictures.emplace(application, desktop, desktopUi, parser.value(kPicturesOption));
    pictures->AddSettingsDialogs(settingsDialogs.host());
  }

  application.Startup();
  // Without a main window the loop is skipped, as nothing here would end it, but Shutdown() still
  // runs.
  if (desktop.mainWindow() != nullptr) {
    if (pictures) pictures->Start();
    QApplication::exec();
  }

  std::string error;
  // A failed shutdown returns at once, so it is reported ahead of an incomplete picture run.
  if (application.Shutdown(&error) != 0) {
    std::fprintf(stderr, "talvoret: %s\n", error.c_str());
    // A desktop user sees no standard error: the settings were not saved.
    ui::ShowWarning(desktopUi, error);
    return kExitFailure;
  }
  // Checked last, so that a picture run that falls short has still been through a full shutdown;
  // the exit code tells the calling script.
  if (pictures && !pictures->complete()) {
    std::fprintf(stderr, "talvoret: %d pictures saved of %d\n", pictures->saved(),
                 pictures->expected());
    return kExitFailure;
  }
  return kExitOk;
}
