// SPDX-License-Identifier: GPL-3.0-or-later
// The first start without a settings file, through the settings dialogs:
// the choice of equipment, then the Minitel settings and the identification
// of the terminal by the simulated service, or the modem settings; then the
// service directory; the settings file written at shutdown.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/application.h"
#include "app/application_insides.h"
#include "dialogs/choice_dialog.h"
#include "dialogs/dialog_harness.h"
#include "dialogs/directory_dialog.h"
#include "dialogs/minitel_dialog.h"
#include "dialogs/modem_dialog.h"
#include "dialogs/settings_dialogs.h"
#include "platform/profile_file.h"
#include "service/in_process.h"
#include "support/app_fakes.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"

namespace talvoret::app {
namespace {

using testing::OpenDialog;
using testing::ScriptedHost;

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// OK after selecting entry `index` of list `id`.
ScriptedHost::Step SelectingThenOk(int id, int index) {
  return [id, index](OpenDialog& dialog) {
    dialog.Select(id, index);
    return dialog.Press(dialogs::kIdOk).value_or(-9);
  };
}

class FirstRunTest : public ::testing::Test {
 protected:
  FirstRunTest() {
    WriteFile(dir_ / "TALVORET.SRV",
              "MIRVO\r\n0\r\n3615\r\nMIRVO\r\nTLC\r\n-\r\n-\r\nMIRVO\r\n--\r\n"
              "AUTRE\r\n0\r\n3615\r\n-\r\nTLC\r\n-\r\n-\r\nAUTRE\r\n--\r\n");
    WriteFile(dir_ / "TALVORET.MOD", "Olitec\r\n0,0,0,1,1\r\nATZ^M\r\nAT&F^M\r\n19200\r\n--\r\n");
  }

  // The program as the desktop wires it, the terminal on COM2.
  void Run(service::EquipmentKind equipment = service::EquipmentKind::MinitelTerminal) {
    service::ServiceConfig config;
    config.equipment = equipment;
    peer_ = std::make_unique<service::InProcessService>(config, clock_);
    factory_.Attach("/dev/ttyS1", &peer_->clientEnd());
    Options options = talvoret::testing::OptionsIn(dir_.path(), settingsPath_, clock_, factory_);
    options.waitForAboutBox = false;
    dialogs::SettingsDialogs dialogs(host_, ui_);
    Application app(FrontEnd{ui_, dialogs, dialogs, nullptr, true, {}}, options);
    dialogs.Attach(app.SettingsDialogParts());
    app.Startup();
    type_ = Insides(app).settings().Type;
    modem_ = Insides(app).current().modem != nullptr ? Insides(app).current().modem->name : "(none)";
    ASSERT_EQ(app.Shutdown(), 0);
    file_.Load(settingsPath_);
  }

  testing::TempDir dir_;
  std::string settingsPath_ = dir_ / "talvoret.ini";
  platform::VirtualClock clock_{1'000'000};
  platform::MemorySerialFactory factory_;
  std::unique_ptr<service::InProcessService> peer_;
  testing::FakeUi ui_;
  ScriptedHost host_;
  int16_t type_ = -1;
  std::string modem_;  // the current modem's name
  platform::ProfileFile file_;
};

TEST_F(FirstRunTest, MinitelIdentifiedThenServiceChosen) {
  host_.steps.push_back(testing::Pressing(dialogs::choice::kMinitel));
  host_.steps.push_back([](OpenDialog& dialog) {
    // Only the port the terminal is on opens.
    EXPECT_EQ(dialog.Items(dialogs::minitel::kPorts), (std::vector<std::string>{"COM2"}));
    dialog.Type(dialogs::minitel::kPrefix, "0");
    return dialog.Press(dialogs::kIdOk).value_or(-9);
  });
  host_.steps.push_back(SelectingThenOk(dialogs::directory::kServices, 1));
  Run();
  EXPECT_EQ(host_.opened, (std::vector<int>{8, 9, 7}));
  EXPECT_EQ(type_, shell::MinitelAutoDial);
  ASSERT_FALSE(ui_.messages.empty());
  EXPECT_EQ(ui_.messages.back().text, "Talvoret a reconnu un: Minitel 2 Telic.");
  EXPECT_TRUE(peer_->service().log().Contains("terminal identification answered"));
  EXPECT_EQ(file_.GetInt("Comm", "Type", 999), 32);
  EXPECT_EQ(file_.GetInt("Comm", "Port", 999), 2);
  EXPECT_EQ(file_.GetString("Comm", "Prefix", "?", 20), "0");
  // The directory lists the file's services newest first: MIRVO is second.
  EXPECT_EQ(file_.GetString("Service", "Nom", "?", 40), "MIRVO");
}

TEST_F(FirstRunTest, ModemChosenThenService) {
  host_.steps.push_back(testing::Pressing(dialogs::choice::kModem));
  host_.steps.push_back([](OpenDialog& dialog) {
    dialog.Select(dialogs::modem::kModems, 0);
    dialog.Choose(dialogs::modem::kPulse, dialogs::modem::kTone, dialogs::modem::kPulse);
    return dialog.Press(dialogs::kIdOk).value_or(-9);
  });
  host_.steps.push_back(SelectingThenOk(dialogs::directory::kServices, 0));
  Run(service::EquipmentKind::HayesModem);
  EXPECT_EQ(host_.opened, (std::vector<int>{8, 2, 7}));
  EXPECT_EQ(type_, shell::HayesModem);
  EXPECT_EQ(modem_, "Olitec");
  EXPECT_EQ(file_.GetInt("Comm", "Type", 999), 80);
  EXPECT_EQ(file_.GetString("Comm", "Modem", "?", 40), "Olitec");
  EXPECT_EQ(file_.GetInt("Comm", "DC", 999), 1);
  EXPECT_EQ(file_.GetInt("Comm", "Port", 999), 2);
  EXPECT_EQ(file_.GetString("Service", "Nom", "?", 40), "AUTRE");
}

// Cancelled at the first dialog: nothing is configured, the next start asks
// again.
TEST_F(FirstRunTest, CancelledChoiceAsksAgainAtTheNextStart) {
  host_.steps.push_back([](OpenDialog& dialog) { return dialog.Close(); });
  host_.steps.push_back(testing::Pressing(dialogs::kIdCancel));
  Run();
  EXPECT_EQ(host_.opened, (std::vector<int>{8, 7}));
  EXPECT_EQ(file_.GetInt("Comm", "Type", 999), 0);
  EXPECT_EQ(file_.GetInt("Comm", "Port", 999), 0);

  host_.opened.clear();
  host_.steps.push_back(testing::Pressing(dialogs::kIdCancel));
  host_.steps.push_back(testing::Pressing(dialogs::kIdCancel));
  Run();
  EXPECT_EQ(host_.opened, (std::vector<int>{8, 7}));
}

// A modem configuration whose modem is no longer in the list offers the
// modem settings; cancelled, the link is not configured any more.
TEST_F(FirstRunTest, MissingModemOffersTheModemSettings) {
  WriteFile(settingsPath_, "[Comm]\nType=80\nModem=Disparu\nPort=2\n[Service]\nNom=MIRVO\n");
  host_.steps.push_back([](OpenDialog& dialog) {
    EXPECT_EQ(dialog.Items(dialogs::modem::kModems), (std::vector<std::string>{"Olitec"}));
    EXPECT_EQ(dialog.Selection(dialogs::modem::kModems), -1);
    return dialog.Press(dialogs::kIdCancel).value_or(-9);
  });
  Run(service::EquipmentKind::HayesModem);
  EXPECT_EQ(host_.opened, (std::vector<int>{2}));
  EXPECT_EQ(file_.GetInt("Comm", "Type", 999), 0);
}

}  // namespace
}  // namespace talvoret::app
