// SPDX-License-Identifier: GPL-3.0-or-later
// The modem editor (dialog 3) on an edit copy.

#include <gtest/gtest.h>

#include "dialogs/dialog_harness.h"
#include "dialogs/modem_editor_dialog.h"

namespace talvoret::dialogs {
namespace {

using namespace modem_editor;
using testing::OpenDialog;

// Checks that the modem editor shows a record in its controls at opening and writes them back to
// it on OK. Each test fills a record, hands it by reference to a CnfDlgProc and opens that through
// OpenDialog, so the three must be declared in this order. The tests then act on the open dialog
// as a user would, look at its controls, and look at the record once Press or Close has returned.
// Olitec() gives most of them the same starting values.
config::ModemRecord Olitec() {
  config::ModemRecord record;
  record.name = "Olitec";
  record.dcd = 1;
  record.dtr = 0;
  record.rtsCts = 1;
  record.initMinitel = "ATZ^M";
  record.initDirect = "AT&F^M";
  record.speed = 9600;
  return record;
}

TEST(ModemEditorTest, ShowsTheRecord) {
  config::ModemRecord record = Olitec();
  CnfDlgProc procedure(record);
  OpenDialog dialog(procedure);
  EXPECT_EQ(dialog.controls.GetText(kName), "Olitec");
  // Olitec() leaves minitelCompatible and directAccess alone, so both boxes are checked only while
  // a new ModemRecord starts with them on.
  EXPECT_TRUE(dialog.controls.IsChecked(kMinitelCompatible));
  EXPECT_EQ(dialog.controls.GetText(kInitMinitel), "ATZ^M");
  EXPECT_TRUE(dialog.controls.IsChecked(kDirectAccess));
  EXPECT_EQ(dialog.controls.GetText(kInitDirect), "AT&F^M");
  // The order counts as much as the texts: other tests select a speed by its index, such as 5 for
  // 38400.
  EXPECT_EQ(dialog.Items(kSpeed),
            (std::vector<std::string>{"1200", "2400", "4800", "9600", "19200", "38400", "57600"}));
  EXPECT_EQ(dialog.SelectedText(kSpeed), "9600");
  EXPECT_TRUE(dialog.controls.IsChecked(kDcd));
  EXPECT_FALSE(dialog.controls.IsChecked(kDtr));
  EXPECT_TRUE(dialog.controls.IsChecked(kRtsCts));
}

// The entry that begins with the speed in decimal, from the top.
TEST(ModemEditorTest, SpeedSelectsTheEntryBeginningWithIt) {
  struct Row {
    int32_t speed;
    int selection;
  };
  // A selection of -1 means none. The sign is part of the text compared, so -1200 does not find
  // "1200", and 0 finds nothing although entries end in 0.
  const Row rows[] = {{1200, 0}, {19200, 4}, {57600, 6}, {14400, -1}, {0, -1}, {-1200, -1}};
  for (const Row& row : rows) {
    config::ModemRecord record;
    record.speed = row.speed;
    CnfDlgProc procedure(record);
    OpenDialog dialog(procedure);
    EXPECT_EQ(dialog.Selection(kSpeed), row.selection) << row.speed;
  }
}

TEST(ModemEditorTest, FieldsFollowTheirCheckBoxesAtOpening) {
  struct Row {
    int16_t minitel, direct;
  };
  // All four combinations are run, so a check box that drove the other one's fields would show up.
  for (Row row : {Row{1, 1}, Row{0, 1}, Row{1, 0}, Row{0, 0}}) {
    config::ModemRecord record;
    record.minitelCompatible = row.minitel;
    record.directAccess = row.direct;
    CnfDlgProc procedure(record);
    OpenDialog dialog(procedure);
    SCOPED_TRACE(::testing::Message() << row.minitel << row.direct);
    for (int id : {kInitMinitel, kInitMinitelLabel}) EXPECT_EQ(dialog.Enabled(id), row.minitel);
    for (int id : {kInitDirect, kSpeed, kInitDirectLabel, kSpeedLabel}) {
      EXPECT_EQ(dialog.Enabled(id), row.direct);
    }
    for (int id : {kName, kDcd, kDtr, kRtsCts}) EXPECT_TRUE(dialog.Enabled(id));
  }
}

// Unchecking greys the string at once; OK still stores the text of the
// greyed field.
TEST(ModemEditorTest, UncheckingGreysTheStringAndOkKeepsIt) {
  config::ModemRecord record = Olitec();
  CnfDlgProc procedure(record);
  OpenDialog dialog(procedure);
  EXPECT_EQ(dialog.Toggle(kMinitelCompatible), std::nullopt);
  EXPECT_FALSE(dialog.Enabled(kInitMinitel));
  EXPECT_FALSE(dialog.Enabled(kInitMinitelLabel));
  EXPECT_TRUE(dialog.Enabled(kInitDirect));
  // Off, on and off again: the fields must come back as well as go grey, and the box ends
  // unchecked for the OK below.
  dialog.Toggle(kDirectAccess);
  for (int id : {kInitDirect, kSpeed, kInitDirectLabel, kSpeedLabel}) {
    EXPECT_FALSE(dialog.Enabled(id));
  }
  dialog.Toggle(kDirectAccess);
  EXPECT_TRUE(dialog.Enabled(kSpeed));
  dialog.Toggle(kDirectAccess);

  EXPECT_EQ(dialog.Press(kIdOk), 0);
  EXPECT_EQ(record.minitelCompatible, 0);
  EXPECT_EQ(record.initMinitel, "ATZ^M");
  EXPECT_EQ(record.directAccess, 0);
  EXPECT_EQ(record.initDirect, "AT&F^M");
  EXPECT_EQ(record.speed, 9600);
}

TEST(ModemEditorTest, OkStoresEveryField) {
  config::ModemRecord record = Olitec();
  CnfDlgProc procedure(record);
  OpenDialog dialog(procedure);
  // The name is 10 + 40 = 50 characters long; 39 are kept, "Sportster " and 29 of the x.
  dialog.Type(kName, "Sportster " + std::string(40, 'x'));
  dialog.Type(kInitMinitel, "AT&F");
  dialog.Type(kInitDirect, "");
  dialog.Select(kSpeed, 5);
  // Olitec() starts these at 1, 0 and 1, so the three toggles cover both directions.
  dialog.Toggle(kDcd);
  dialog.Toggle(kDtr);
  dialog.Toggle(kRtsCts);
  EXPECT_EQ(record.name, "Olitec") << "changed before OK";
  EXPECT_EQ(dialog.Press(kIdOk), 0);
  EXPECT_EQ(record.name, ("Sportster " + std::string(40, 'x')).substr(0, 39));
  EXPECT_EQ(record.initMinitel, "AT&F");
  EXPECT_EQ(record.initDirect, "");
  EXPECT_EQ(record.speed, 38400);
  EXPECT_EQ(record.dcd, 0);
  EXPECT_EQ(record.dtr, 1);
  EXPECT_EQ(record.rtsCts, 0);
}

// No speed selected (one that no entry begins with, or the selection
// removed): the record's speed stays.
TEST(ModemEditorTest, OkWithoutASpeedKeepsTheRecords) {
  // 14400 opens with nothing selected already, while 9600 opens on its entry and loses it through
  // Select(-1).
  for (int32_t speed : {14400, 9600}) {
    config::ModemRecord record = Olitec();
    record.speed = speed;
    CnfDlgProc procedure(record);
    OpenDialog dialog(procedure);
    dialog.Select(kSpeed, -1);
    EXPECT_EQ(dialog.Press(kIdOk), 0);
    EXPECT_EQ(record.speed, speed);
  }
}

TEST(ModemEditorTest, CancelAndCloseChangeNothing) {
  for (bool close : {false, true}) {
    config::ModemRecord record = Olitec();
    CnfDlgProc procedure(record);
    OpenDialog dialog(procedure);
    dialog.Type(kName, "Autre");
    dialog.Toggle(kMinitelCompatible);
    // Entry 0 is 1200, so a selection stored by mistake would differ from the record's 9600.
    dialog.Select(kSpeed, 0);
    // Both ways out return -1, where OK returns 0.
    EXPECT_EQ(close ? dialog.Close() : dialog.Press(kIdCancel), -1);
    EXPECT_EQ(record.name, "Olitec");
    EXPECT_EQ(record.minitelCompatible, 1);
    EXPECT_EQ(record.speed, 9600);
  }
}

}  // namespace
}  // namespace talvoret::dialogs
