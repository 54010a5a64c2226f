// SPDX-License-Identifier: GPL-3.0-or-later
// While "S&ervice..." or "M&odem..." holds the command in one of its dialogs
// (7, 8, 9, 2), the main window refuses its own commands; on real widgets it
// shows it: greyed, and a click on it brings the waiting dialog forward.
// Everything comes back when the dialog ends.

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "app/application.h"
#include "dialogs/choice_dialog.h"
#include "dialogs/directory_dialog.h"
#include "platform/memory_serial.h"
#include "support/app_fakes.h"
#include "support/temp_dir.h"
#include "ui/desktop.h"
#include "ui/desktop_clock.h"
#include "ui/dialog_driver.h"
#include "ui/icons.h"
#include "ui/main_commands.h"
#include "ui/main_window.h"
#include "ui/settings_commands.h"

namespace talvoret::ui {
namespace {

using namespace app::mainwindow;
using testing::ControlOf;

// The main window's controls that take a user's action.
constexpr int kActive[] = {kPathBox,  kFileList, kSortBox,   kReceive,        kDescribe,
                           kAdd,      kSaveBank, kUpdateBank, kCompleteFolder, kConnect,
                           kService,  kModem,    kPreferences, kQuit};

class WaitingMainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "talvoret.ini")
        << "[Prefs]\nBnkdir=BANQUES/\nRcvdir=RECU/\n[Comm]\nType=64\nPort=1\n[Service]\nNom=MIRVO\n";
    std::ofstream(dir_ / "TALVORET.SRV", std::ios::binary)
        << "MIRVO\r\n0\r\n3615\r\nMIRVO\r\nTLC\r\n-\r\n-\r\nMIRVO\r\n--\r\n";
    factory_.Attach("/dev/ttyS0", &line_.client());
    app::Options options =
        talvoret::testing::OptionsIn(dir_.path(), dir_ / "talvoret.ini", clock_, factory_);
    options.waitForAboutBox = false;
    dialogs::SettingsDialogs& dialogs = settingsDialogs_.dialogs();
    app_ = std::make_unique<app::Application>(
        app::FrontEnd{ui_, dialogs, dialogs, &desktop_, true, {}}, options);
    dialogs.Attach(app_->SettingsDialogParts());
    desktop_.onMainWindowCreated = [this, &dialogs](MainWindow& window) {
      app_->AttachMainWindow(window.controls());
      ConnectMainWindowCommands(window, *app_, icons_);
      ConnectSettingsButtons(window, *app_, dialogs, {});
    };
    app_->Startup();
    main_ = desktop_.mainWindow();
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(main_->isVisible());
    for (int id : kActive) enabledBefore_[id] = main_->controls().Widget(id)->isEnabled();
  }

  // The main window as the user finds it while `dialog` waits: greyed, its
  // commands out of reach, a click on it bringing `dialog` forward.
  void ExpectWaitingFor(ProcedureDialog& dialog) {
    SCOPED_TRACE(dialog.objectName().toStdString());
    EXPECT_FALSE(main_->isEnabled());
    for (int id : kActive) EXPECT_FALSE(main_->controls().Widget(id)->isEnabled()) << id;

    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_));
    // As the window system delivers it: to the window, at the list.
    QListWidget* entries = main_->entries();
    QTest::mouseClick(main_->windowHandle(), Qt::LeftButton, {},
                      entries->mapTo(main_, entries->rect().center()));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog)) << "the dialog came forward";
    EXPECT_EQ(QApplication::activeWindow(), &dialog);

    // "&Quitter" clicked: nothing either.
    QTest::mouseClick(main_->controls().Widget(kQuit), Qt::LeftButton);
    EXPECT_TRUE(main_->isVisible());
  }

  void ExpectBack() {
    EXPECT_TRUE(main_->isEnabled());
    for (int id : kActive) {
      EXPECT_EQ(main_->controls().Widget(id)->isEnabled(), enabledBefore_[id]) << id;
    }
  }

  talvoret::testing::TempDir dir_;
  DesktopClock clock_;
  platform::MemoryLine line_;
  platform::MemorySerialFactory factory_;
  Icons icons_;
  DesktopUi ui_{icons_};
  Desktop desktop_{ui_, icons_};
  DesktopDialogs settingsDialogs_{ui_};
  testing::DialogSteps steps_{settingsDialogs_.host()};
  testing::MessageBoxCloser boxes_;  // "TALVORET.MOD" non trouvé, on the way to dialog 2
  std::unique_ptr<app::Application> app_;
  MainWindow* main_ = nullptr;
  std::map<int, bool> enabledBefore_;
};

TEST_F(WaitingMainWindowTest, TheServiceDirectoryAndItsEditor) {
  ProcedureDialog* directory = nullptr;
  steps_.steps.push_back([&](ProcedureDialog& dialog) {
    directory = &dialog;
    ExpectWaitingFor(dialog);
    ControlOf<QPushButton>(dialog, dialogs::directory::kNew)->click();
    ExpectWaitingFor(dialog);  // back from the editor: still waiting
    dialog.reject();
  });
  steps_.steps.push_back([&](ProcedureDialog& editor) {
    // The editor over the directory is the one brought forward.
    ExpectWaitingFor(editor);
    editor.reject();
  });
  QTest::mouseClick(main_->controls().Widget(kService), Qt::LeftButton);
  EXPECT_EQ(steps_.opened, (std::vector<std::string>{"dialog-7", "dialog-6"}));
  ExpectBack();
}

TEST_F(WaitingMainWindowTest, TheChoiceOfEquipmentAndItsSettings) {
  for (int equipment : {dialogs::choice::kMinitel, dialogs::choice::kModem}) {
    SCOPED_TRACE(equipment);
    steps_.opened.clear();
    steps_.steps.push_back([&, equipment](ProcedureDialog& dialog) {
      ExpectWaitingFor(dialog);
      ControlOf<QPushButton>(dialog, equipment)->click();
    });
    steps_.steps.push_back([&](ProcedureDialog& dialog) {
      ExpectWaitingFor(dialog);
      dialog.reject();
    });
    QTest::mouseClick(main_->controls().Widget(kModem), Qt::LeftButton);
    EXPECT_EQ(steps_.opened,
              (std::vector<std::string>{
                  "dialog-8", equipment == dialogs::choice::kMinitel ? "dialog-9" : "dialog-2"}));
    EXPECT_TRUE(steps_.steps.empty());
    steps_.steps.clear();
    ExpectBack();
  }
}

TEST_F(WaitingMainWindowTest, ThePreferencesBelongToTheWindowAndDoNotGreyIt) {
  steps_.steps.push_back([&](ProcedureDialog& dialog) {
    EXPECT_EQ(dialog.parentWidget(), main_);
    EXPECT_TRUE(dialog.isEnabled());
    dialog.reject();
  });
  QTest::mouseClick(main_->controls().Widget(kPreferences), Qt::LeftButton);
  EXPECT_EQ(steps_.opened, (std::vector<std::string>{"dialog-11"}));
  ExpectBack();
}

}  // namespace
}  // namespace talvoret::ui
