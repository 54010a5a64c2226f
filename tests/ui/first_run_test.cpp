// SPDX-License-Identifier: GPL-3.0-or-later
// The first start of the desktop program without a settings file, on real
// widgets: the choice of equipment (dialog 8), "&Minitel", the Minitel
// settings (dialog 9) on a pseudo-terminal port whose terminal, the
// simulated service, answers the identification, then the service
// directory (dialog 7) and the main window; the settings file written at
// exit with the chosen type and port.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "app/application.h"
#include "app/application_insides.h"
#include "dialogs/choice_dialog.h"
#include "dialogs/directory_dialog.h"
#include "dialogs/minitel_dialog.h"
#include "platform/profile_file.h"
#include "platform/real_serial.h"
#include "support/app_fakes.h"
#include "support/pty_service.h"
#include "support/temp_dir.h"
#include "ui/desktop.h"
#include "ui/desktop_clock.h"
#include "ui/dialog_driver.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/settings_commands.h"
#include "ui/settings_pictures.h"

namespace talvoret::ui {
namespace {

using testing::ControlOf;

// Selects the entry reading `text` in list `id`, then presses OK.
testing::DialogSteps::Step ChoosingThenOk(int id, const QString& text) {
  return [id, text](ProcedureDialog& dialog) {
    auto* list = ControlOf<QListWidget>(dialog, id);
    const auto found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    list->setCurrentItem(found.front());
    ControlOf<QPushButton>(dialog, dialogs::kIdOk)->click();
  };
}

TEST(FirstRun, WalksTheSettingsDialogsAndWritesTheChoice) {
  testing::TempDir dir;
  std::ofstream(dir / "TALVORET.SRV", std::ios::binary)
      << "MIRVO\r\n0\r\n3615\r\nMIRVO\r\nTLC\r\n-\r\n-\r\nMIRVO\r\n--\r\n"
         "AUTRE\r\n0\r\n3615\r\n-\r\nTLC\r\n-\r\n-\r\nAUTRE\r\n--\r\n";
  std::filesystem::create_directory(dir / "locks");
  const std::string settingsPath = dir / "talvoret.ini";
  ASSERT_FALSE(std::filesystem::exists(settingsPath));

  testing::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  service::ServiceConfig config;
  config.equipment = service::EquipmentKind::MinitelTerminal;  // a Minitel 2 Telic
  testing::ServiceThread terminal(config, pty.master());

  Icons icons;
  DesktopUi desktopUi(icons);
  Desktop desktop(desktopUi, icons);
  DesktopDialogs settingsDialogs(desktopUi);
  DesktopClock clock;
  platform::RealSerialFactory devices(dir / "locks");
  app::Options options = talvoret::testing::OptionsIn(dir.path(), settingsPath, clock, devices);
  options.waitForAboutBox = false;
  dialogs::SettingsDialogs& dialogs = settingsDialogs.dialogs();
  app::Application application(app::FrontEnd{desktopUi, dialogs, dialogs, &desktop, true, {}},
                               options);
  dialogs.Attach(application.SettingsDialogParts());
  // Every port of the lists is the pseudo-terminal for this run.
  Insides(application).settings().DeviceOverride = pty.name();
  desktop.onMainWindowCreated = [&](MainWindow& window) {
    ConnectSettingsButtons(window, application, dialogs, {});
  };

  testing::MessageBoxCloser boxes;
  testing::DialogSteps steps(settingsDialogs.host());
  steps.steps.push_back([](ProcedureDialog& dialog) {
    ControlOf<QPushButton>(dialog, dialogs::choice::kMinitel)->click();
  });
  steps.steps.push_back(ChoosingThenOk(dialogs::minitel::kPorts, QStringLiteral("COM2")));
  steps.steps.push_back(ChoosingThenOk(dialogs::directory::kServices, QStringLiteral("MIRVO")));

  application.Startup();
  EXPECT_EQ(steps.opened, (std::vector<std::string>{"dialog-8", "dialog-9", "dialog-7"}));
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Talvoret a reconnu un: Minitel 2 Telic."}))
      << terminal.LogText();
  ASSERT_NE(desktop.mainWindow(), nullptr);
  EXPECT_TRUE(desktop.mainWindow()->isVisible());
  EXPECT_NE(terminal.LogText().find("terminal identification answered"), std::string::npos);

  // The documentation's pictures of the dialogs, taken on these values,
  // change nothing.
  const std::string pictures = dir / "pictures";
  std::filesystem::create_directory(pictures);
  EXPECT_EQ(SaveSettingsDialogPictures(application, desktopUi, settingsDialogs.host(),
                                       QString::fromStdString(pictures)),
            kSettingsDialogPictures);
  for (int number : {8, 9, 2, 3, 7, 6, 11}) {
    QPixmap picture(
        QString::fromStdString(pictures + "/dialog-" + std::to_string(number) + ".png"));
    EXPECT_FALSE(picture.isNull()) << number;
  }
  EXPECT_EQ(Insides(application).settings().Port, 2);
  EXPECT_EQ(Insides(application).settings().Nom, "MIRVO");

  // The main window's buttons open the preferences (owned by it), the
  // service directory and the choice of equipment.
  MainWindow* main = desktop.mainWindow();
  steps.opened.clear();
  steps.steps.push_back([main](ProcedureDialog& dialog) {
    EXPECT_EQ(dialog.parentWidget(), main);
    dialog.reject();
  });
  steps.steps.push_back([](ProcedureDialog& dialog) { dialog.reject(); });
  steps.steps.push_back([](ProcedureDialog& dialog) { dialog.reject(); });
  for (int id : {app::mainwindow::kPreferences, app::mainwindow::kService, app::mainwindow::kModem}) {
    ControlOf<QPushButton>(*main, id)->click();
  }
  EXPECT_EQ(steps.opened, (std::vector<std::string>{"dialog-11", "dialog-7", "dialog-8"}));
  EXPECT_EQ(Insides(application).settings().Type, 32);

  desktop.QuitMainWindow();
  ASSERT_EQ(application.Shutdown(), 0);
  platform::ProfileFile file;
  file.Load(settingsPath);
  EXPECT_EQ(file.GetInt("Comm", "Type", 999), 32);
  EXPECT_EQ(file.GetInt("Comm", "Port", 999), 2);
  EXPECT_EQ(file.GetString("Service", "Nom", "?", 40), "MIRVO");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "locks")) << "a port left locked";
}

}  // namespace
}  // namespace talvoret::ui
