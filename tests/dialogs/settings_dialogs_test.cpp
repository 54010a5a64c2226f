// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialogs as the connection set-up and the start-up ask for
// them, the editors opening over the dialogs that list their records.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "dialogs/choice_dialog.h"
#include "dialogs/dialog_fixture.h"
#include "dialogs/dialog_harness.h"
#include "dialogs/directory_dialog.h"
#include "dialogs/minitel_dialog.h"
#include "dialogs/modem_dialog.h"
#include "dialogs/modem_editor_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/service_editor_dialog.h"
#include "dialogs/settings_dialogs.h"

namespace talvoret::dialogs {
namespace {

using testing::OpenDialog;
using testing::Pressing;
using testing::ScriptedHost;

// Runs the settings dialogs through SettingsDialogs, with a ScriptedHost acting as the user. A
// test queues one step for each dialog it expects, in the order they open; a step works the
// controls and returns the dialog's result, and the host lists the dialog numbers in opened. When
// a step presses a button that opens an editor, the editor's step runs inside that press, so the
// outer step must be queued first and sees the editor's outcome on its next line. The results are
// then read from world_.
class SettingsDialogsTest : public ::testing::Test {
 protected:
  SettingsDialogsTest() : dialogs_(host_, world_.ui) {
    // Until this call nothing opens, as the unattached test at the end shows. The normalizer given
    // here logs the directory and leaves its text unchanged.
    dialogs_.Attach(SettingsParts{world_.settings,
                                  world_.modems,
                                  world_.services,
                                  world_.Ports(),
                                  [this](std::string& d) { normalized_.push_back(d); },
                                  {}});
  }

  testing::DialogWorld world_;
  ScriptedHost host_;
  // Built from host_ and world_.ui, so it has to be declared after both.
  SettingsDialogs dialogs_;
  std::vector<std::string> normalized_;
};

TEST_F(SettingsDialogsTest, ChoiceOfEquipment) {
  struct Row {
    ScriptedHost::Step step;
    link::Equipment equipment;
  };
  // The choice dialog's template has no Cancel button, yet the cancel command must still end it,
  // with the same answer as closing the window.
  Row rows[] = {
      {Pressing(choice::kMinitel), link::Equipment::Minitel},
      {Pressing(choice::kModem), link::Equipment::Modem},
      {Pressing(kIdCancel), link::Equipment::Cancelled},
      {[](OpenDialog& d) { return d.Close(); }, link::Equipment::Cancelled},
  };
  for (Row& row : rows) {
    host_.steps.push_back(row.step);
    EXPECT_EQ(dialogs_.ChooseEquipment(), row.equipment);
  }
  EXPECT_EQ(host_.opened, (std::vector<int>{8, 8, 8, 8}));
}

TEST_F(SettingsDialogsTest, MinitelSettingsSetThePort) {
  // Starts on another port than the one chosen, so the change shows: entry 1 of the list is stored
  // as port 2.
  world_.settings.Port = 1;
  host_.steps.push_back([](OpenDialog& d) {
    d.Select(minitel::kPorts, 1);
    // Press gives no value while the dialog stays open. The -9 then matches neither 0 nor -1, so a
    // dialog that failed to end makes the test fail.
    return d.Press(kIdOk).value_or(-9);
  });
  EXPECT_EQ(dialogs_.MinitelSettings(), 0);
  EXPECT_EQ(world_.settings.Port, 2);
  host_.steps.push_back(Pressing(kIdCancel));
  EXPECT_EQ(dialogs_.MinitelSettings(), -1);
  EXPECT_EQ(host_.opened, (std::vector<int>{9, 9}));
}

// "&Nouveau..." of the modem settings opens the modem editor on a new
// record; the new modem is in the list when the editor is confirmed.
TEST_F(SettingsDialogsTest, NewModemThroughTheEditor) {
  world_.AddModems({"Hayes"});
  host_.steps.push_back([](OpenDialog& d) {
    // Returns only after the editor's step below has run to its end, so the list already holds the
    // new modem on the next line.
    d.Press(modem::kNew);
    EXPECT_EQ(d.Items(modem::kModems), (std::vector<std::string>{"Archtek", "Hayes"}));
    EXPECT_EQ(d.Selection(modem::kModems), 0);
    d.Select(modem::kModems, 0);
    return d.Press(kIdOk).value_or(-9);
  });
  host_.steps.push_back([](OpenDialog& d) {
    // These values come from the new record itself, before anything is typed.
    EXPECT_EQ(d.controls.GetText(modem_editor::kInitMinitel), "ATZ^M");
    EXPECT_EQ(d.SelectedText(modem_editor::kSpeed), "19200");
    d.Type(modem_editor::kName, "Archtek");
    d.Type(modem_editor::kInitMinitel, "ATZ");
    return d.Press(kIdOk).value_or(-9);
  });
  // Starts at -1, so the 0 expected later must have been written by the dialog.
  int index = -1;
  EXPECT_EQ(dialogs_.ModemSettings(index), 0);
  EXPECT_EQ(host_.opened, (std::vector<int>{2, 3}));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(world_.settings.Modem, "Archtek");
  ASSERT_NE(world_.modems.ModemAt(0), nullptr);
  // "ATZ" was typed and "ATZ^M" is stored. The editor by itself keeps the text as typed, so the
  // ending is added when the modem joins the list.
  EXPECT_EQ(world_.modems.ModemAt(0)->initMinitel, "ATZ^M");
  EXPECT_TRUE(world_.modems.modified());
}

TEST_F(SettingsDialogsTest, CancelledEditorLeavesTheModemList) {
  world_.AddModems({"Hayes"});
  host_.steps.push_back([](OpenDialog& d) {
    d.Press(modem::kEdit);
    return d.Press(kIdCancel).value_or(-9);
  });
  host_.steps.push_back([](OpenDialog& d) {
    d.Type(modem_editor::kName, "Autre");
    return d.Close();
  });
  int index = -1;
  EXPECT_EQ(dialogs_.ModemSettings(index), -1);
  EXPECT_EQ(world_.modems.ModemAt(0)->name, "Hayes");
  // A cancelled dialog leaves the caller's index as it was.
  EXPECT_EQ(index, -1);
}

// "&Nouveau..." of the directory opens the service editor; the new service
// comes first, selected, and OK chooses it.
TEST_F(SettingsDialogsTest, NewServiceThroughTheEditor) {
  world_.AddServices({"MIRVO"});
  // The directory opens with another service current, so TELEFIL in Nom afterwards can only come
  // from the new entry being chosen.
  world_.settings.Nom = "MIRVO";
  host_.steps.push_back([](OpenDialog& d) {
    d.Press(directory::kNew);
    EXPECT_EQ(d.SelectedText(directory::kServices), "TELEFIL");
    return d.Press(kIdOk).value_or(-9);
  });
  host_.steps.push_back([](OpenDialog& d) {
    EXPECT_EQ(d.controls.GetText(service_editor::kPassword), "");
    d.Type(service_editor::kName, "TELEFIL");
    d.Type(service_editor::kPassword, "pw");
    return d.Press(kIdOk).value_or(-9);
  });
  EXPECT_EQ(dialogs_.ServiceDirectory(), 0);
  // The directory is 7 and the editor 6, the outer dialog being listed first.
  EXPECT_EQ(host_.opened, (std::vector<int>{7, 6}));
  EXPECT_EQ(world_.settings.Nom, "TELEFIL");
  ASSERT_NE(world_.services.FindService("TELEFIL"), nullptr);
  EXPECT_EQ(world_.services.FindService("TELEFIL")->password, "pw");
}

// Editing a service with a stored password and leaving the mask keeps it.
TEST_F(SettingsDialogsTest, EditedServiceKeepsItsPassword) {
  config::ServiceRecord record;
  record.name = "MIRVO";
  record.password = "s3cret";
  record.bankName = "MIRVO";
  world_.services.AddService(record);
  world_.settings.Nom = "MIRVO";
  host_.steps.push_back([](OpenDialog& d) {
    d.Press(directory::kEdit);
    // Only the directory is cancelled here. The editor was confirmed before, and its changes stay
    // in the service list although ServiceDirectory() returns -1.
    return d.Press(kIdCancel).value_or(-9);
  });
  host_.steps.push_back([](OpenDialog& d) {
    // The field shows something other than the password. OK must recognize that it was left alone,
    // or the shown text would replace the stored password.
    EXPECT_NE(d.controls.GetText(service_editor::kPassword), "s3cret");
    d.Type(service_editor::kAccount, "dupont");
    return d.Press(kIdOk).value_or(-9);
  });
  EXPECT_EQ(dialogs_.ServiceDirectory(), -1);
  const config::ServiceRecord* edited = world_.services.FindService("MIRVO");
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->account, "dupont");
  EXPECT_EQ(edited->password, "s3cret");
  EXPECT_EQ(edited->bankName, "MIRVO");

  // The directory file keeps the password protected.
  world_.services.SaveServiceDirectory();
  std::ifstream in(world_.dir / "TALVORET.SRV", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  // The account must be readable in the file. That proves the record was written and read back, so
  // the missing password below is not just the result of an empty file.
  EXPECT_NE(file.find("dupont"), std::string::npos);
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
}

TEST_F(SettingsDialogsTest, PreferencesNormalizeTheDirectories) {
  host_.steps.push_back(Pressing(kIdOk));
  EXPECT_EQ(dialogs_.Preferences(), 0);
  EXPECT_EQ(host_.opened, (std::vector<int>{11}));
  // Both directories go through the normalizer on each OK, even when the user changed neither.
  EXPECT_EQ(normalized_.size(), 2u);
}

// Before the program's objects are attached nothing opens and every dialog
// counts as cancelled.
TEST(SettingsDialogsUnattachedTest, EveryDialogIsCancelled) {
  ScriptedHost host;
  testing::FakeUi ui;
  SettingsDialogs dialogs(host, ui);
  // A value none of the calls would produce, so finding it again shows that the index was never
  // written.
  int index = 5;
  EXPECT_EQ(dialogs.MinitelSettings(), -1);
  EXPECT_EQ(dialogs.ModemSettings(index), -1);
  EXPECT_EQ(dialogs.ServiceDirectory(), -1);
  EXPECT_EQ(dialogs.Preferences(), -1);
  EXPECT_EQ(index, 5);
  EXPECT_TRUE(host.opened.empty());
}

}  // namespace
}  // namespace talvoret::dialogs
