// SPDX-License-Identifier: GPL-3.0-or-later
// The service directory (dialog 7) and the service editor (dialog 6).

#include <gtest/gtest.h>

#include "config/config_fixture.h"
#include "dialogs/dialog_fixture.h"
#include "dialogs/dialog_harness.h"
#include "dialogs/directory_dialog.h"
#include "dialogs/service_editor_dialog.h"

namespace talvoret::dialogs {
namespace {

using testing::OpenDialog;

// Runs the directory and service editor procedures on in-memory controls and checks their results
// and what they store. In the directory tests, kNew and kEdit pass a record through editor_ and
// show the outcome in the list at once, while settings_.Nom waits for OK or a double click. The
// editor tests work on one record_: OK cuts the texts, checks them and only then writes, and a
// refusal returns std::nullopt with the dialog still open. Opening fills the controls, so the
// starting values must be set before OpenDialog is constructed.
class DirectoryDialogTest : public ::testing::Test {
 protected:
  DirectoryDialogTest() {
    world_.AddServices({"MIRVO", "TELEFIL", "AUTRE"});  // listed AUTRE, TELEFIL, MIRVO
    // The middle entry, at index 1, so a dialog that selects the first or last one by default
    // would be noticed.
    settings_.Nom = "TELEFIL";
  }
  RepDlgProc Procedure() { return RepDlgProc(settings_, world_.services, editor_); }

  testing::DialogWorld world_;
  shell::Settings& settings_ = world_.settings;
  testing::ScriptedServiceEditor editor_;
};

TEST_F(DirectoryDialogTest, ListsTheDirectoryWithTheCurrentServiceSelected) {
  RepDlgProc procedure = Procedure();
  OpenDialog dialog(procedure);
  EXPECT_EQ(dialog.Items(directory::kServices),
            (std::vector<std::string>{"AUTRE", "TELEFIL", "MIRVO"}));
  EXPECT_EQ(dialog.SelectedText(directory::kServices), "TELEFIL");
}

TEST_F(DirectoryDialogTest, OkOrDoubleClickChoosesTheSelectedService) {
  for (bool doubleClick : {false, true}) {
    // The pass before stored "MIRVO", so the starting choice has to be put back.
    settings_.Nom = "TELEFIL";
    RepDlgProc procedure = Procedure();
    OpenDialog dialog(procedure);
    std::optional<int> result;
    if (doubleClick) {
      // A double click selects and confirms in one action; Select alone must leave Nom untouched.
      result = dialog.DoubleClick(directory::kServices, 2);
    } else {
      dialog.Select(directory::kServices, 2);
      EXPECT_EQ(settings_.Nom, "TELEFIL") << "changed before OK";
      result = dialog.Press(kIdOk);
    }
    // The result is the index of the chosen entry, not a fixed code for OK: "MIRVO" is at 2.
    EXPECT_EQ(result, 2);
    EXPECT_EQ(settings_.Nom, "MIRVO");
  }
}

// Nothing selected: -1, and Nom stays as it was, as with Cancel.
TEST_F(DirectoryDialogTest, OkWithNothingSelectedIsLikeCancel) {
  // A name the directory does not hold leaves nothing selected at opening, which the rest of this
  // part relies on.
  settings_.Nom = "ABSENT";
  RepDlgProc procedure = Procedure();
  OpenDialog dialog(procedure);
  ASSERT_EQ(dialog.Selection(directory::kServices), -1);
  EXPECT_EQ(dialog.Press(kIdOk), -1);
  EXPECT_EQ(settings_.Nom, "ABSENT");

  settings_.Nom = "TELEFIL";
  RepDlgProc again = Procedure();
  OpenDialog second(again);
  second.Select(directory::kServices, 0);
  // Cancel gives -1 rather than the selected index 0, so it cannot be mistaken for a choice of the
  // first entry.
  EXPECT_EQ(second.Press(kIdCancel), -1);
  EXPECT_EQ(settings_.Nom, "TELEFIL");
  EXPECT_EQ(second.Close(), -1);
}

// A new service goes to the head of the directory and is selected.
TEST_F(DirectoryDialogTest, NewServiceIsSelectedFirst) {
  editor_.onEdit = [](config::ServiceRecord& record) {
    record.name = "ZOOM";
    return 0;
  };
  RepDlgProc procedure = Procedure();
  OpenDialog dialog(procedure);
  EXPECT_EQ(dialog.Press(directory::kNew), std::nullopt);
  EXPECT_EQ(editor_.seen.number, "3615") << "a new record's values";
  EXPECT_EQ(dialog.Items(directory::kServices),
            (std::vector<std::string>{"ZOOM", "AUTRE", "TELEFIL", "MIRVO"}));
  EXPECT_EQ(dialog.Selection(directory::kServices), 0);
  // This 0 is the position of "ZOOM" at the head of the list.
  EXPECT_EQ(dialog.Press(kIdOk), 0);
  EXPECT_EQ(settings_.Nom, "ZOOM");

  // With the editor cancelled no record is added: the four entries are those left by the first
  // dialog, and the selection stays on "MIRVO", now at index 3.
  editor_.onEdit = [](config::ServiceRecord&) { return -1; };
  RepDlgProc again = Procedure();
  OpenDialog second(again);
  second.Select(directory::kServices, 3);
  second.Press(directory::kNew);
  EXPECT_EQ(second.Items(directory::kServices).size(), 4u);
  EXPECT_EQ(second.Selection(directory::kServices), 3);
}

TEST_F(DirectoryDialogTest, EditKeepsTheEntrySelected) {
  editor_.onEdit = [](config::ServiceRecord& record) {
    record.name = "TELEFIL 2";
    return 0;
  };
  RepDlgProc procedure = Procedure();
  OpenDialog dialog(procedure);
  // No entry is picked first, so the edit applies to the one selected at opening, "TELEFIL" at
  // index 1.
  dialog.Press(directory::kEdit);
  EXPECT_EQ(editor_.seen.name, "TELEFIL");
  EXPECT_EQ(dialog.Items(directory::kServices)[1], "TELEFIL 2");
  EXPECT_EQ(dialog.Selection(directory::kServices), 1);
  EXPECT_EQ(settings_.Nom, "TELEFIL") << "the choice changes only on OK";
}

// Holds the one record the editor works on. OK writes into record_ itself, so a test that loops
// over rows carries values from one row to the next unless it sets them again.
class ServiceEditorTest : public ::testing::Test {
 protected:
  ServiceEditorTest() {
    record_.name = "MIRVO";
    record_.type = config::ServiceMinitelPhoto;
    record_.number = "3623";
    record_.serviceCode = "MIRVO";
    record_.keyword = "TLC";
    record_.account = "dupont";
    record_.password = "s3cret";
    record_.bankName = "MIRVO";
  }
  config::ServiceRecord record_;
};

TEST_F(ServiceEditorTest, ShowsTheRecordWithThePasswordMasked) {
  SrvDlgProc procedure(record_);
  OpenDialog dialog(procedure);
  using namespace service_editor;
  EXPECT_EQ(dialog.controls.GetText(kName), "MIRVO");
  EXPECT_FALSE(dialog.controls.IsChecked(kMinitel));
  EXPECT_TRUE(dialog.controls.IsChecked(kMinitelPhoto));
  EXPECT_FALSE(dialog.controls.IsChecked(kDirectAccess));
  EXPECT_EQ(dialog.controls.GetText(kNumber), "3623");
  EXPECT_EQ(dialog.controls.GetText(kServiceCode), "MIRVO");
  EXPECT_EQ(dialog.controls.GetText(kKeyword), "TLC");
  EXPECT_EQ(dialog.controls.GetText(kAccount), "dupont");
  // The stored password never reaches the dialog.
  EXPECT_EQ(dialog.controls.GetText(kPassword), kPasswordMask);
}

TEST_F(ServiceEditorTest, TypeButtonAtOpeningAndTypeOnOk) {
  using namespace service_editor;
  struct Row {
    int16_t type;
    int checked;  // 0: none
    int pressed;  // 0: none
    int16_t stored;
  };
  // In the fourth row type 0 opens with kMinitel checked, and pressing kDirectAccess stores 2.
  // Type 7 matches no button, so OK without a press must keep 7 rather than fall back to 0; type
  // -1 likewise checks nothing, until kMinitelPhoto replaces it with 1.
  const Row rows[] = {
      {0, kMinitel, 0, 0},
      {1, kMinitelPhoto, 0, 1},
      {2, kDirectAccess, 0, 2},
      {0, kMinitel, kDirectAccess, 2},
      {2, kDirectAccess, kMinitel, 0},
      // A type the buttons do not show stays until one is pressed.
      {7, 0, 0, 7},
      {-1, 0, kMinitelPhoto, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    record_.type = row.type;
    SrvDlgProc procedure(record_);
    OpenDialog dialog(procedure);
    for (int id : {kMinitel, kMinitelPhoto, kDirectAccess}) {
      // A row whose checked is 0 equals none of the three ids, so all of the buttons must be
      // clear.
      EXPECT_EQ(dialog.controls.IsChecked(id), id == row.checked) << id;
    }
    // Choose clears every id from kMinitel to kDirectAccess before checking one, so kMinitelPhoto
    // has to lie between them.
    if (row.pressed != 0) dialog.Choose(kMinitel, kDirectAccess, row.pressed);
    EXPECT_EQ(dialog.Press(kIdOk), 0);
    EXPECT_EQ(record_.type, row.stored);
  }
}

TEST_F(ServiceEditorTest, OkStoresTheTextsCutToThirtyNineCharacters) {
  using namespace service_editor;
  SrvDlgProc procedure(record_);
  OpenDialog dialog(procedure);
  const std::string longText(45, 'n');
  dialog.Type(kName, "MIRVO 2");
  dialog.Type(kNumber, longText);
  // An emptied text is a change like any other and is stored empty, not read as "leave as it was".
  dialog.Type(kServiceCode, "");
  dialog.Type(kKeyword, "TLV");
  dialog.Type(kAccount, "martin");
  EXPECT_EQ(record_.name, "MIRVO") << "changed before OK";
  EXPECT_EQ(dialog.Press(kIdOk), 0);
  EXPECT_EQ(record_.name, "MIRVO 2");
  EXPECT_EQ(record_.number, longText.substr(0, 39));
  EXPECT_EQ(record_.serviceCode, "");
  EXPECT_EQ(record_.keyword, "TLV");
  EXPECT_EQ(record_.account, "martin");
  // bankName keeps the old name although the service was renamed.
  EXPECT_EQ(record_.bankName, "MIRVO");
}

// The edits' limits count characters, as the fields are kept in the files:
// text typed within the limit is stored whole, longer text loses only whole
// characters from its end.
TEST_F(ServiceEditorTest, TextsAreCutAtThirtyNineCharactersNotBytes) {
  using namespace service_editor;
  // std::string can repeat only a single char, and these characters take several bytes each.
  auto repeat = [](std::string_view text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
  };
  struct Row {
    std::string typed;
    std::string stored;
  };
  // "\xC3\xA9" is one character in two bytes: 39 of them, 78 bytes, stay whole and a 40th is
  // dropped. 38 letters and a three- or four-byte character make 39 characters in 41 or 42 bytes,
  // where a cut at byte 39 would split the last one. In the final row "\xC3" is not followed by a
  // continuation byte, so it counts alone: 37 + 1 + 1 is 39, and "zz" goes. Literals are broken
  // after an escape because a following "d" or "b" would be read as another hex digit.
  const Row rows[] = {
      {repeat("\xC3\xA9", 39), repeat("\xC3\xA9", 39)},
      {repeat("\xC3\xA9", 40), repeat("\xC3\xA9", 39)},
      {"Cr\xC3\xA9"
       "dit " +
           std::string(31, 'x') + "\xC3\xA9",
       "Cr\xC3\xA9"
       "dit " +
           std::string(31, 'x') + "\xC3\xA9"},
      {std::string(38, 'a') + "\xE2\x82\xAC"
                              "b",
       std::string(38, 'a') + "\xE2\x82\xAC"},
      {std::string(38, 'a') + "\xF0\x9F\x93\x9E", std::string(38, 'a') + "\xF0\x9F\x93\x9E"},
      {std::string(38, 'a') + "\xF0\x9F\x93\x9E"
                              "z",
       std::string(38, 'a') + "\xF0\x9F\x93\x9E"},
      // Code-page text of an older installation: one byte, one character.
      {std::string(40, '\x82'), std::string(39, '\x82')},
      {std::string(37, 'a') + "\xC3(zz", std::string(37, 'a') + "\xC3("},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    SrvDlgProc procedure(record_);
    OpenDialog dialog(procedure);
    // All five fields are retyped for each row, so nothing of the row before remains in them.
    for (int id : {kName, kNumber, kServiceCode, kKeyword, kAccount}) dialog.Type(id, row.typed);
    EXPECT_EQ(dialog.Press(kIdOk), 0);
    for (const std::string* field : {&record_.name, &record_.number, &record_.serviceCode,
                                     &record_.keyword, &record_.account}) {
      EXPECT_EQ(*field, row.stored);
    }
  }
}

// The mask keeps the stored password; anything typed in its place is the
// new password, and a cleared field clears it.
TEST_F(ServiceEditorTest, PasswordChangesOnlyWhenANewOneIsTyped) {
  using service_editor::kPassword;
  struct Row {
    std::string stored;
    std::optional<std::string> typed;
    std::string result;
  };
  // std::nullopt leaves the field untouched, while "" is an edit that empties it: from "s3cret"
  // the first keeps the password and the second clears it. With no password stored, an untouched
  // field must stay empty and not turn into the mask.
  const Row rows[] = {
      {"s3cret", std::nullopt, "s3cret"},
      {"s3cret", "neuf", "neuf"},
      {"s3cret", "", ""},
      {"", std::nullopt, ""},
      {"", "premier", "premier"},
      {"s3cret", std::string(45, 'p'), std::string(39, 'p')},
  };
  for (const Row& row : rows) {
    record_.password = row.stored;
    SrvDlgProc procedure(record_);
    OpenDialog dialog(procedure);
    // Since the field does not show the stored password, OK cannot simply read it back; an
    // untouched field has to be recognised as such.
    EXPECT_NE(dialog.controls.GetText(kPassword), "s3cret");
    if (row.typed) dialog.Type(kPassword, *row.typed);
    EXPECT_EQ(dialog.Press(kIdOk), 0);
    EXPECT_EQ(record_.password, row.result) << row.stored << " / " << row.typed.value_or("-");
  }
}

// Typed into the mask, only what was typed is the password; typed over it,
// the whole text.
TEST(PasswordMaskTest, FirstEditKeepsOnlyWhatWasTyped) {
  struct Row {
    std::string text, password;
  };
  // The mask is eight "!". When all eight are present, they are taken out wherever the typing
  // fell: nine "!" leave one, and "!!!x!!!!!" leaves "x". Seven "!" alone are the mask with one
  // deleted, so nothing was typed. "a!b" and "secret!" hold too few to contain the mask and are
  // kept whole, their own "!" included.
  const Row rows[] = {
      {"!!!!!!!!x", "x"},     {"x!!!!!!!!", "x"}, {"!!!x!!!!!", "x"},
      {"!!!!!!!", ""},        {"", ""},           {"neuf", "neuf"},
      {"a!b", "a!b"},         {"!!!!!!!!!", "!"}, {"!!!!!!!!ab", "ab"},
      {"secret!", "secret!"},
  };
  for (const Row& row : rows) EXPECT_EQ(TypedOverMask(row.text), row.password) << row.text;
}

TEST_F(ServiceEditorTest, TypingIntoTheMaskGivesWhatWasTyped) {
  using service_editor::kPassword;
  SrvDlgProc procedure(record_);
  OpenDialog dialog(procedure);
  // Type sets the text and then notifies the procedure, which rewrites the control: the mask
  // disappears at the first edit and the user goes on from "neuf".
  dialog.Type(kPassword, std::string(kPasswordMask) + "neuf");
  EXPECT_EQ(dialog.controls.GetText(kPassword), "neuf");
  // Later edits are taken as they are: the mask's characters typed again
  // are the user's, and refused in a password.
  dialog.Type(kPassword, std::string(kPasswordMask) + "z");
  EXPECT_EQ(dialog.controls.GetText(kPassword), std::string(kPasswordMask) + "z");
  // The refusal needs neither a ui nor a check from the caller; the procedure here was given only
  // the record.
  EXPECT_EQ(dialog.Press(kIdOk), std::nullopt);
  dialog.Type(kPassword, "neuf");
  EXPECT_EQ(dialog.Press(kIdOk), 0);
  EXPECT_EQ(record_.password, "neuf");
}

TEST_F(ServiceEditorTest, CancelAndCloseChangeNothing) {
  using namespace service_editor;
  // A copy, because the procedure works on record_ itself. The second pass needs no reset, as the
  // first must have changed nothing.
  const config::ServiceRecord before = record_;
  for (bool close : {false, true}) {
    SrvDlgProc procedure(record_);
    OpenDialog dialog(procedure);
    dialog.Type(kName, "X");
    dialog.Type(kPassword, "autre");
    dialog.Choose(kMinitel, kDirectAccess, kDirectAccess);
    // Close returns an int and Press an optional, so the expression becomes an optional, and it
    // equals -1 only if the dialog really ended.
    EXPECT_EQ(close ? dialog.Close() : dialog.Press(kIdCancel), -1);
    EXPECT_EQ(record_.name, before.name);
    EXPECT_EQ(record_.password, before.password);
    EXPECT_EQ(record_.type, before.type);
  }
}

// A record the check refuses: its reason is shown, the dialog stays open and
// the record is unchanged until the user mends it.
TEST_F(ServiceEditorTest, RefusedRecordKeepsTheDialogOpen) {
  using service_editor::kPassword;
  testing::FakeUi ui;
  // The text returned is the reason shown to the user; an empty one accepts the record. It looks
  // for "?" because "!" is refused by the dialog without any check.
  auto check = [](const config::ServiceRecord& record) {
    return record.password.view().find('?') != std::string_view::npos ? std::string("Pas de « ? »")
                                                                      : std::string();
  };
  {
    // Were the untouched mask taken as the new password, its "!" would be refused and this OK
    // would not end the dialog.
    SrvDlgProc untouched(record_, &ui, check);
    EXPECT_EQ(OpenDialog(untouched).Press(kIdOk), 0) << "the mask is never taken as a password";
  }
  SrvDlgProc procedure(record_, &ui, check);
  OpenDialog dialog(procedure);
  dialog.Type(kPassword, "a?b");
  EXPECT_EQ(dialog.Press(kIdOk), std::nullopt);
  // Exactly one message: the untouched dialog above added none. The test stops here otherwise,
  // since messages[0] is read next.
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Pas de « ? »");
  EXPECT_EQ(ui.messages[0].icon, platform::Icon::Exclamation);
  // The check saw "a?b", yet the record still has its old password: the new values are tried
  // before they are stored.
  EXPECT_EQ(record_.password, "s3cret");
  dialog.Type(kPassword, "ab");
  EXPECT_EQ(dialog.Press(kIdOk), 0);
  EXPECT_EQ(record_.password, "ab");
}

// The login line separates its fields with "!": without any check of the
// caller's, such a password (or keyword, or account) is refused.
TEST_F(ServiceEditorTest, LoginFieldWithTheSeparatorIsAlwaysRefused) {
  using namespace service_editor;
  for (int field : {kPassword, kKeyword, kAccount}) {
    // A new ui for each field, so the single message counted below belongs to this pass.
    testing::FakeUi ui;
    SrvDlgProc procedure(record_, &ui);
    OpenDialog dialog(procedure);
    // In the password field one "!" is too few to be the mask, so the text is taken whole and its
    // separator reaches the check.
    dialog.Type(field, "a!b");
    EXPECT_EQ(dialog.Press(kIdOk), std::nullopt) << field;
    ASSERT_EQ(ui.messages.size(), 1u) << field;
    EXPECT_NE(ui.messages[0].text.find("\"!\""), std::string::npos) << ui.messages[0].text;
    // record_ is shared by the three passes, so the fixture's values also show that no earlier
    // refusal stored anything here.
    EXPECT_EQ(record_.password, "s3cret");
    EXPECT_EQ(record_.keyword, "TLC");
  }
}

}  // namespace
}  // namespace talvoret::dialogs
