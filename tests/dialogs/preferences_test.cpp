// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences (dialog 11).

#include <gtest/gtest.h>

#include "dialogs/dialog_fixture.h"
#include "dialogs/dialog_harness.h"
#include "dialogs/preferences_dialog.h"

namespace talvoret::dialogs {
namespace {

using namespace preferences;
using testing::OpenDialog;

class PreferencesTest : public ::testing::Test {
 protected:
  PreferencesTest() {
    settings_.Bnkdir = "/data/banques/";
    settings_.Rcvdir = "/data/recu/";
  }
  // The normalizer given to the dialog logs the text it receives and then rewrites it in place, so
  // a test can tell what was passed in from what was stored: "BANQUES" is logged and
  // "/abs/BANQUES/" ends up in the settings. It wraps any text, even one it has wrapped before, so
  // repeated OKs keep lengthening the directories. The lambda holds this, so the procedure must
  // not outlive the fixture.
  PrefDlgProc Procedure() {
    return PrefDlgProc(settings_, ui_, [this](std::string& directory) {
      normalized_.push_back(directory);
      directory = "/abs/" + directory + "/";
    });
  }

  // Declared before the two references below because members are initialized in declaration order
  // and both refer into it.
  testing::DialogWorld world_;
  shell::Settings& settings_ = world_.settings;
  testing::FakeUi& ui_ = world_.ui;
  std::vector<std::string> normalized_;
};

using Flag = uint8_t shell::Settings::*;
// Ties a check box id to the Settings member behind it. The pointer to member lets one loop read
// the same flag in any Settings object, as in before.*row.member.
struct FlagRow {
  int id;
  Flag member;
};
// Each group of three runs Bip, Msg, Deco. Ids 112 and 113 are absent because they belong to the
// two directory fields, not to check boxes.
const FlagRow kFlagRows[] = {
    {101, &shell::Settings::TlcBip},   {102, &shell::Settings::TlcMsg},
    {103, &shell::Settings::TlcDeco},  {104, &shell::Settings::LstBip},
    {105, &shell::Settings::LstMsg},   {106, &shell::Settings::LstDeco},
    {107, &shell::Settings::MajBip},   {108, &shell::Settings::MajMsg},
    {109, &shell::Settings::MajDeco},  {110, &shell::Settings::Decomp},
    {111, &shell::Settings::AddGroup}, {114, &shell::Settings::Verifier},
};

TEST_F(PreferencesTest, ShowsTheSettings) {
  settings_.TlcDeco = 1;
  settings_.LstMsg = 0;
  settings_.Decomp = 0;
  settings_.Unit = 3;
  PrefDlgProc procedure = Procedure();
  OpenDialog dialog(procedure);
  for (const FlagRow& row : kFlagRows) {
    EXPECT_EQ(dialog.controls.IsChecked(row.id), settings_.*row.member != 0) << row.id;
  }
  EXPECT_EQ(dialog.controls.GetText(kBnkdir), "/data/banques/");
  EXPECT_EQ(dialog.controls.GetText(kRcvdir), "/data/recu/");
  EXPECT_EQ(dialog.Items(kUnit),
            (std::vector<std::string>{"octets/seconde (cps)", "octets/minute", "Ko/seconde",
                                      "Ko/minute", "Ko/heure", "Mo/heure"}));
  EXPECT_EQ(dialog.Selection(kUnit), 3);
  EXPECT_EQ(dialog.Items(kDebit),
            (std::vector<std::string>{"85 cps (Minitel 1)", "100 cps (Minitel)", "200 cps (2400)",
                                      "250 cps (2400 MNP/V42)", "1000 cps (9600)",
                                      "1500 cps (14400)", "3000 cps (28800)"}));
}

// A rate of an entry shows that entry; any other rate shows as the number,
// and OK keeps it.
TEST_F(PreferencesTest, RateShowsItsEntryOrItsNumber) {
  struct Row {
    int32_t debit;
    std::string shown;
    int selection;
  };
  const Row rows[] = {
      {100, "100 cps (Minitel)", 1},
      {85, "85 cps (Minitel 1)", 0},
      {3000, "3000 cps (28800)", 6},
      {120, "120", -1},
      // Numbers that only begin an entry's number are not that entry.
      {150, "150", -1},
      {10, "10", -1},
      {8, "8", -1},
  };
  for (const Row& row : rows) {
    settings_.Debit = row.debit;
    PrefDlgProc procedure = Procedure();
    OpenDialog dialog(procedure);
    EXPECT_EQ(dialog.controls.GetText(kDebit), row.shown) << row.debit;
    EXPECT_EQ(dialog.Selection(kDebit), row.selection) << row.debit;
    // OK reads the number back from the text shown: "100 cps (Minitel)" gives 100 again, and
    // "120", which has no entry, gives 120.
    EXPECT_EQ(dialog.Press(kIdOk), 0);
    EXPECT_EQ(settings_.Debit, row.debit);
  }
}

TEST_F(PreferencesTest, RateIsTheNumberAtTheStartOfTheText) {
  struct Row {
    std::string text;
    int32_t debit;
  };
  // Leading spaces and a plus sign are accepted and whatever follows the digits is ignored, so
  // "250 cps (2400 MNP/V42)" gives 250 and not 2400. The last row is the largest int32_t.
  const Row rows[] = {
      {"2400 xyz", 2400}, {"120", 120},    {"250 cps (2400 MNP/V42)", 250},
      {"  75", 75},       {"+90 cps", 90}, {"2147483647", 2147483647},
  };
  for (const Row& row : rows) {
    PrefDlgProc procedure = Procedure();
    OpenDialog dialog(procedure);
    dialog.Type(kDebit, row.text);
    EXPECT_EQ(dialog.Press(kIdOk), 0) << row.text;
    EXPECT_EQ(settings_.Debit, row.debit) << row.text;
  }
}

TEST_F(PreferencesTest, ChoosingARateEntryPutsItInTheField) {
  PrefDlgProc procedure = Procedure();
  OpenDialog dialog(procedure);
  EXPECT_EQ(dialog.Select(kDebit, 5), std::nullopt);
  EXPECT_EQ(dialog.controls.GetText(kDebit), "1500 cps (14400)");
  EXPECT_EQ(dialog.Press(kIdOk), 0);
  // The number at the start of the entry counts, not the 14400 in its brackets.
  EXPECT_EQ(settings_.Debit, 1500);
}

// A rate that is no number of bytes per second above 0 never reaches the
// settings: the reason is shown, the dialog stays open and nothing changes.
TEST_F(PreferencesTest, RateOfZeroOrLessIsRefused) {
  // No text, no number at the start, zero, a negative number, one more than an int32_t holds, and
  // a number too long even for 64 bits.
  for (std::string text :
       {"", "abc", "cps 100", "0", "0 cps", "-5", "2147483648", "99999999999999999999"}) {
    // Set again for each text, because the accepted OK at the end of the round stores 200, clears
    // TlcBip and rewrites Bnkdir.
    settings_.Debit = 100;
    settings_.TlcBip = 1;
    settings_.Bnkdir = "/data/banques/";
    ui_.messages.clear();
    PrefDlgProc procedure = Procedure();
    OpenDialog dialog(procedure);
    // Valid changes wait in other controls, so the checks below show that a refused rate holds
    // back the whole dialog and not just the rate.
    dialog.Toggle(101);
    dialog.Type(kBnkdir, "ailleurs");
    dialog.Type(kDebit, text);
    EXPECT_EQ(dialog.Press(kIdOk), std::nullopt) << text;
    // An ASSERT, since the next lines read messages[0].
    ASSERT_EQ(ui_.messages.size(), 1u) << text;
    EXPECT_EQ(ui_.messages[0].text, kBadRate);
    EXPECT_EQ(ui_.messages[0].caption, "Talvoret");
    EXPECT_EQ(ui_.messages[0].icon, platform::Icon::Exclamation);
    EXPECT_EQ(dialog.controls.focus(), kDebit);
    EXPECT_EQ(settings_.Debit, 100);
    EXPECT_EQ(settings_.TlcBip, 1);
    EXPECT_EQ(settings_.Bnkdir, "/data/banques/");
    // The rate has to be checked before the directories are handled, or the normalizer would have
    // been called by now.
    EXPECT_TRUE(normalized_.empty());
    // Mended, the same dialog takes it.
    dialog.Type(kDebit, "200");
    // The toggle of 101 made before the refusal is still in the controls, so this OK takes TlcBip
    // from 1 to 0.
    EXPECT_EQ(dialog.Press(kIdOk), 0);
    EXPECT_EQ(settings_.Debit, 200);
    EXPECT_EQ(settings_.TlcBip, 0);
    normalized_.clear();
  }
}

// Each check box reaches its own member and no other.
TEST_F(PreferencesTest, EachCheckBoxReachesItsMember) {
  for (const FlagRow& row : kFlagRows) {
    shell::Settings before = settings_;
    PrefDlgProc procedure = Procedure();
    OpenDialog dialog(procedure);
    dialog.Toggle(row.id);
    EXPECT_EQ(settings_.*row.member, before.*row.member) << "changed before OK";
    EXPECT_EQ(dialog.Press(kIdOk), 0);
    for (const FlagRow& other : kFlagRows) {
      uint8_t expected = before.*other.member;
      // Only the toggled flag may flip. For row 101, TlcBip is inverted and the other eleven must
      // equal the copy taken before.
      if (other.id == row.id) expected = expected ? 0 : 1;
      EXPECT_EQ(settings_.*other.member, expected) << row.id << " -> " << other.id;
    }
    // Undoes the flipped flag and the directories rewritten on OK, so each row starts from the
    // same settings.
    settings_ = before;
  }
}

TEST_F(PreferencesTest, DirectoriesAreNormalizedOnOk) {
  PrefDlgProc procedure = Procedure();
  OpenDialog dialog(procedure);
  dialog.Type(kBnkdir, "BANQUES");
  // 140 characters are typed and 127 reach the normalizer: the text is cut first and normalized
  // afterwards, so the stored path may be longer than the field allows.
  dialog.Type(kRcvdir, std::string(140, 'r'));
  EXPECT_EQ(dialog.Press(kIdOk), 0);
  EXPECT_EQ(normalized_, (std::vector<std::string>{"BANQUES", std::string(127, 'r')}));
  EXPECT_EQ(settings_.Bnkdir, "/abs/BANQUES/");
  EXPECT_EQ(settings_.Rcvdir, "/abs/" + std::string(127, 'r') + "/");
}

// A unit outside the list shows no selection; OK then stores the first unit
// unless the user picks one.
TEST_F(PreferencesTest, UnitOutsideTheListStoresAnIndexOfIt) {
  struct Row {
    uint8_t unit;
    int pick;  // -1: none
    uint8_t stored;
  };
  // 9 and 255 lie outside the list and 5 is its last index. The row that picks 0 over a stored 2
  // shows that index 0 is also taken as a real choice.
  for (Row row : {Row{9, -1, 0}, Row{9, 4, 4}, Row{255, -1, 0}, Row{5, -1, 5}, Row{2, 0, 0}}) {
    settings_.Unit = row.unit;
    PrefDlgProc procedure = Procedure();
    OpenDialog dialog(procedure);
    EXPECT_EQ(dialog.Selection(kUnit), row.unit <= 5 ? row.unit : -1);
    if (row.pick >= 0) dialog.Select(kUnit, row.pick);
    EXPECT_EQ(dialog.Press(kIdOk), 0);
    EXPECT_EQ(settings_.Unit, row.stored) << int(row.unit);
  }
}

TEST_F(PreferencesTest, CancelAndCloseChangeNothing) {
  for (bool close : {false, true}) {
    shell::Settings before = settings_;
    PrefDlgProc procedure = Procedure();
    OpenDialog dialog(procedure);
    dialog.Toggle(110);
    dialog.Type(kRcvdir, "x");
    dialog.Select(kUnit, 5);
    // 9 would be accepted as a rate, so an unchanged Debit is due to the cancel and not to a
    // refusal.
    dialog.Type(kDebit, "9");
    EXPECT_EQ(close ? dialog.Close() : dialog.Press(kIdCancel), -1);
    EXPECT_EQ(settings_.Decomp, before.Decomp);
    EXPECT_EQ(settings_.Rcvdir, before.Rcvdir);
    EXPECT_EQ(settings_.Unit, before.Unit);
    EXPECT_EQ(settings_.Debit, before.Debit);
    EXPECT_TRUE(normalized_.empty());
  }
}

}  // namespace
}  // namespace talvoret::dialogs
