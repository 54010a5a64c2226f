// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogs of the connection set-up: the choice (8), the Minitel settings
// (9) and the modem settings (2).

#include <gtest/gtest.h>

#include "config/config_fixture.h"
#include "dialogs/choice_dialog.h"
#include "dialogs/dialog_fixture.h"
#include "dialogs/dialog_harness.h"
#include "dialogs/minitel_dialog.h"
#include "dialogs/modem_dialog.h"

namespace talvoret::dialogs {
namespace {

using testing::OpenDialog;

// Plays a user's clicks, selections and typing into each dialog procedure through OpenDialog, then
// checks the result and what is left in the settings. An action yields a value only when it ends
// the dialog; std::nullopt means it is still open. The choice dialog merely reports a code, while
// the Minitel and modem dialogs fill their controls from settings_ on opening and write back on
// OK. Tests therefore set settings_ before constructing OpenDialog and read it again after the
// button.
TEST(ChoiceDialogTest, EndsWithTheCommandOrTwoWhenClosed) {
  struct Row {
    int command;
    int result;
  };
  for (Row row : {Row{choice::kMinitel, 101}, Row{choice::kModem, 102}, Row{kIdCancel, 2}}) {
    StdDlgProc procedure;
    OpenDialog dialog(procedure);
    EXPECT_EQ(dialog.Press(row.command), row.result);
  }
  StdDlgProc procedure;
  OpenDialog dialog(procedure);
  // Closing the window gives the same 2 as kIdCancel, unlike the -1 with which Cancel leaves the
  // Minitel and modem dialogs.
  EXPECT_EQ(dialog.Close(), 2);
}

class MinitelDialogTest : public ::testing::Test {
 protected:
  testing::DialogWorld world_;
  // Bound to a member of world_, so it must stay declared after it: members are initialised in
  // declaration order.
  shell::Settings& settings_ = world_.settings;
};

TEST_F(MinitelDialogTest, ShowsThePortsAndPrefixAndStoresThemOnOk) {
  // Port holds the number in the COM name, not the list index: 2 selects "COM2" at index 1, and
  // choosing index 2 below stores 3.
  settings_.Port = 2;
  settings_.Prefix = "0";
  MinDlgProc procedure(settings_, world_.Ports());
  OpenDialog dialog(procedure);
  EXPECT_EQ(dialog.Items(minitel::kPorts), (std::vector<std::string>{"COM1", "COM2", "COM3"}));
  EXPECT_EQ(dialog.SelectedText(minitel::kPorts), "COM2");
  EXPECT_EQ(dialog.controls.GetText(minitel::kPrefix), "0");

  dialog.Select(minitel::kPorts, 2);
  dialog.Type(minitel::kPrefix, "00");
  EXPECT_EQ(settings_.Port, 2) << "changed before OK";
  EXPECT_EQ(dialog.Press(kIdOk), 0);
  EXPECT_EQ(settings_.Port, 3);
  EXPECT_EQ(settings_.Prefix, "00");
}

TEST_F(MinitelDialogTest, PrefixKeepsNineteenCharacters) {
  MinDlgProc procedure(settings_, world_.Ports());
  OpenDialog dialog(procedure);
  dialog.Type(minitel::kPrefix, std::string(25, '9'));
  EXPECT_EQ(dialog.Press(kIdOk), 0);
  // Overlong text is shortened, not refused: of 25 nines typed, 19 are stored and OK still ends
  // with 0.
  EXPECT_EQ(settings_.Prefix, std::string(19, '9'));
}

// No port listed, none selected, or an entry that names no port: the
// previous port stays.
TEST_F(MinitelDialogTest, OkWithoutAPortKeepsThePreviousOne) {
  struct Row {
    std::vector<std::string> ports;
    int select;  // -2: leave as opened
  };
  // Port 4 matches none of these entries, so the lister falls back to index 0. The second row must
  // therefore deselect with -1, or "COM1" would count as the user's choice. "COM" has no digits to
  // read and "COMx" no number after the prefix.
  const Row rows[] = {{{}, -2}, {{"COM1", "COM2"}, -1}, {{"COM"}, 0}, {{"COMx"}, 0}};
  for (const Row& row : rows) {
    // The lister reads world_.ports when it is called, so the row's entries must be in place
    // before the dialog opens.
    world_.ports = row.ports;
    settings_.Port = 4;
    MinDlgProc procedure(settings_, world_.Ports());
    OpenDialog dialog(procedure);
    if (row.select != -2) dialog.Select(minitel::kPorts, row.select);
    EXPECT_EQ(dialog.Press(kIdOk), 0);
    EXPECT_EQ(settings_.Port, 4) << ::testing::PrintToString(row.ports);
  }
}

TEST_F(MinitelDialogTest, CancelChangesNothing) {
  settings_.Port = 1;
  settings_.Prefix = "0";
  MinDlgProc procedure(settings_, world_.Ports());
  OpenDialog dialog(procedure);
  dialog.Select(minitel::kPorts, 2);
  dialog.Type(minitel::kPrefix, "9");
  EXPECT_EQ(dialog.Press(kIdCancel), -1);
  EXPECT_EQ(settings_.Port, 1);
  EXPECT_EQ(settings_.Prefix, "0");
  MinDlgProc again(settings_, world_.Ports());
  // Closing the window counts as Cancel, here on a dialog in which nothing was touched.
  EXPECT_EQ(OpenDialog(again).Close(), -1);
}

// Starts from values away from the head of their lists, "Olitec" at index 1 and "COM3" at index 2,
// so a dialog that merely selects the first entries is told apart from one that shows the current
// settings.
class ModemDialogTest : public ::testing::Test {
 protected:
  ModemDialogTest() {
    world_.AddModems({"Hayes", "Olitec", "Zoltrix"});
    settings_.Modem = "Olitec";
    settings_.Port = 3;
    settings_.Prefix = "0";
  }
  // Each call builds a procedure on the same settings, modem list, editor and index_, so a second
  // dialog in one test sees what the first one stored.
  ModDlgProc Procedure() {
    return ModDlgProc(settings_, world_.modems, editor_, world_.Ports(), index_);
  }

  testing::DialogWorld world_;
  shell::Settings& settings_ = world_.settings;
  testing::ScriptedModemEditor editor_;
  // A marker no tested outcome produces: a list position is 0 or more and -1 means not in the
  // list, so -7 shows that index_ was never written.
  int index_ = -7;
};

TEST_F(ModemDialogTest, OpensOnTheCurrentValues) {
  // DC is 1 for pulse and 0 for tone; both values are tried so that each button is seen checked
  // and unchecked.
  for (uint8_t dc : {0, 1}) {
    settings_.DC = dc;
    ModDlgProc procedure = Procedure();
    OpenDialog dialog(procedure);
    EXPECT_EQ(dialog.Items(modem::kModems),
              (std::vector<std::string>{"Hayes", "Olitec", "Zoltrix"}));
    EXPECT_EQ(dialog.SelectedText(modem::kModems), "Olitec");
    EXPECT_EQ(dialog.SelectedText(modem::kPorts), "COM3");
    EXPECT_EQ(dialog.controls.IsChecked(modem::kPulse), dc == 1);
    EXPECT_EQ(dialog.controls.IsChecked(modem::kTone), dc == 0);
    EXPECT_EQ(dialog.controls.GetText(modem::kPrefix), "0");
  }
}

TEST_F(ModemDialogTest, OkStoresModemPortDialingAndPrefix) {
  ModDlgProc procedure = Procedure();
  OpenDialog dialog(procedure);
  dialog.Select(modem::kModems, 2);
  dialog.Select(modem::kPorts, 0);
  // Choose walks the ids from kPulse up to kTone, so kPulse must not be the greater one.
  dialog.Choose(modem::kPulse, modem::kTone, modem::kPulse);
  // The prefix is text, not a number: the comma is stored as typed.
  dialog.Type(modem::kPrefix, "0,");
  EXPECT_EQ(settings_.Modem, "Olitec") << "changed before OK";
  EXPECT_EQ(dialog.Press(kIdOk), 0);
  // index_ receives the modem's position in the list, whereas Port gets the number in the entry's
  // name: index 0, "COM1", gives 1.
  EXPECT_EQ(index_, 2);
  EXPECT_EQ(settings_.Modem, "Zoltrix");
  EXPECT_EQ(settings_.Port, 1);
  EXPECT_EQ(settings_.DC, 1);
  EXPECT_EQ(settings_.Prefix, "0,");
}

// No modem selected: the previous modem stays, at its place in the list or
// none when the list does not hold it.
TEST_F(ModemDialogTest, OkWithoutAModemKeepsThePreviousOne) {
  struct Row {
    std::string previous;
    int index;
  };
  // index_ is found from the previous name, not from the empty selection: "Zoltrix" is at position
  // 2, while "Disparu" is not listed and gives -1, replacing the 2 left by the first row.
  for (const Row& row : {Row{"Zoltrix", 2}, Row{"Disparu", -1}}) {
    settings_.Modem = row.previous;
    ModDlgProc procedure = Procedure();
    OpenDialog dialog(procedure);
    dialog.Select(modem::kModems, -1);
    EXPECT_EQ(dialog.Press(kIdOk), 0);
    EXPECT_EQ(settings_.Modem, row.previous);
    EXPECT_EQ(index_, row.index);
  }
}

TEST_F(ModemDialogTest, CancelChangesNothing) {
  ModDlgProc procedure = Procedure();
  OpenDialog dialog(procedure);
  dialog.Select(modem::kModems, 0);
  dialog.Select(modem::kPorts, 0);
  dialog.Choose(modem::kPulse, modem::kTone, modem::kPulse);
  EXPECT_EQ(dialog.Press(kIdCancel), -1);
  EXPECT_EQ(settings_.Modem, "Olitec");
  EXPECT_EQ(settings_.Port, 3);
  EXPECT_EQ(settings_.DC, 0);
  // Cancel leaves the caller's index alone; it does not even set it to -1.
  EXPECT_EQ(index_, -7);
}

// A new modem is linked in name order; the first entry is selected, not the
// new modem.
TEST_F(ModemDialogTest, NewModemLeavesTheFirstEntrySelected) {
  // Plays the user's part in the modem editor: it changes the record and returns 0 for OK, or -1
  // for Cancel.
  editor_.onEdit = [](config::ModemRecord& record) {
    record.name = "Archtek";
    return 0;
  };
  ModDlgProc procedure = Procedure();
  OpenDialog dialog(procedure);
  EXPECT_EQ(dialog.Press(modem::kNew), std::nullopt);
  EXPECT_EQ(editor_.calls, 1);
  EXPECT_EQ(editor_.seen.initMinitel, "ATZ^M") << "a new record's values";
  EXPECT_EQ(dialog.Items(modem::kModems),
            (std::vector<std::string>{"Archtek", "Hayes", "Olitec", "Zoltrix"}));
  EXPECT_EQ(dialog.Selection(modem::kModems), 0);

  // "Archtek" sorts first, so the check above cannot tell the new modem from the first entry.
  // "ZZZ" sorts last, and the selection still goes to "Archtek" at index 0.
  editor_.onEdit = [](config::ModemRecord& record) {
    record.name = "ZZZ";
    return 0;
  };
  dialog.Press(modem::kNew);
  EXPECT_EQ(dialog.SelectedText(modem::kModems), "Archtek");
  EXPECT_EQ(dialog.Press(kIdOk), 0);
  EXPECT_EQ(settings_.Modem, "Archtek");
  EXPECT_EQ(index_, 0);
}

TEST_F(ModemDialogTest, CancelledNewModemLeavesTheListAndSelection) {
  editor_.onEdit = [](config::ModemRecord&) { return -1; };
  ModDlgProc procedure = Procedure();
  OpenDialog dialog(procedure);
  dialog.Press(modem::kNew);
  EXPECT_EQ(dialog.Items(modem::kModems).size(), 3u);
  // The selection is still the entry chosen at opening, not the first one as after an accepted new
  // modem.
  EXPECT_EQ(dialog.SelectedText(modem::kModems), "Olitec");
}

TEST_F(ModemDialogTest, EditKeepsTheEntrySelected) {
  editor_.onEdit = [](config::ModemRecord& record) {
    // The new name still sorts between "Hayes" and "Zoltrix", so index 1 is also its place in name
    // order.
    record.name = "Olitec Speed";
    return 0;
  };
  ModDlgProc procedure = Procedure();
  OpenDialog dialog(procedure);
  dialog.Select(modem::kModems, 1);
  dialog.Press(modem::kEdit);
  // The editor keeps the record as it received it, before onEdit renamed it.
  EXPECT_EQ(editor_.seen.name, "Olitec");
  EXPECT_EQ(dialog.Items(modem::kModems)[1], "Olitec Speed");
  EXPECT_EQ(dialog.Selection(modem::kModems), 1);
  EXPECT_EQ(dialog.Press(kIdOk), 0);
  EXPECT_EQ(settings_.Modem, "Olitec Speed");

  // Cancelled: the same entry stays selected.
  editor_.onEdit = [](config::ModemRecord&) { return -1; };
  ModDlgProc again = Procedure();
  OpenDialog second(again);
  // Index 2 differs from the current modem at index 1, so falling back to the current one would
  // show.
  second.Select(modem::kModems, 2);
  second.Press(modem::kEdit);
  EXPECT_EQ(second.Selection(modem::kModems), 2);
}

// "&Editer..." with nothing selected creates a modem, and nothing is
// selected afterwards.
TEST_F(ModemDialogTest, EditWithoutSelectionCreates) {
  editor_.onEdit = [](config::ModemRecord& record) {
    record.name = "Nouveau";
    return 0;
  };
  ModDlgProc procedure = Procedure();
  OpenDialog dialog(procedure);
  dialog.Select(modem::kModems, -1);
  dialog.Press(modem::kEdit);
  EXPECT_EQ(world_.modems.size(), 4u);
  // An accepted kNew selects entry 0; creating through kEdit keeps the empty selection instead.
  EXPECT_EQ(dialog.Selection(modem::kModems), -1);
}

}  // namespace
}  // namespace talvoret::dialogs
