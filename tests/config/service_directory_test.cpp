// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/service_directory.h"
#include "dialogs/dialog_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_fixture.h"
#include "support/fake_ui.h"
#include "support/memory_map.h"

namespace talvoret::config {
namespace {

using platform::SecretStore;
using testing::FakeUi;
using testing::Lines;
using testing::ReadText;
using testing::ScriptedServiceEditor;
using testing::TempDir;
using testing::WriteText;

// Checks how the service directory reads, edits and saves its nine-line records, and how the
// password on the seventh line passes through a secret store on the way. Loading puts each record
// at the front, so a list runs opposite to its file, and saving writes list order; the index and
// line checks rest on that. A save writes nothing until an edit, an added service or a clear
// password found at loading has marked the directory modified. A fake interface gathers the
// warnings, which the tests count and search for passwords that must not appear.
const std::string kNotFound = "Fichier \"TALVORET.SRV\" non trouvé!";
const std::string kCannotSave = "Impossible de sauver le fichier \"TALVORET.SRV\"!";

// name|type|number|code|keyword|account|password|bank
std::string Describe(const ServiceRecord& r) {
  return r.name + "|" + std::to_string(r.type) + "|" + r.number + "|" + r.serviceCode + "|" +
         r.keyword + "|" + r.account + "|" + std::string(r.password.view()) + "|" + r.bankName;
}

// For a record without a password these are the very bytes a save writes, so the text serves as
// input and as expected output. An empty field has to be passed as "-", because the reader skips
// empty lines.
std::string Record(const std::string& name, const std::string& password = "-",
                   const std::string& bank = "-") {
  return name + "\r\n0\r\n3615\r\nMIRVO\r\nTLC\r\njean\r\n" + password + "\r\n" + bank +
         "\r\n--\r\n";
}

class ServiceDirectoryTest : public ::testing::Test {
 protected:
  std::string FilePath() const { return dir / "TALVORET.SRV"; }
  std::vector<std::string> Held(ServiceDirectory& d) {
    std::vector<std::string> out;
    for (ServiceRecord* r = d.FirstService(); r != nullptr; r = d.NextService())
      out.push_back(Describe(*r));
    return out;
  }
  std::vector<std::string> Names(ServiceDirectory& d) {
    std::vector<std::string> out;
    for (ServiceRecord* r = d.FirstService(); r != nullptr; r = d.NextService())
      out.push_back(r->name);
    return out;
  }
  // Marks the directory modified without changing any record.
  void TouchFirst(ServiceDirectory& d) {
    // An editor without a callback accepts the record as it is. The directory must hold at least
    // one record, since index 0 is edited.
    ScriptedServiceEditor editor;
    ASSERT_EQ(d.EditService(0, editor), 0);
  }

  TempDir dir;
  TempDir home;
  // Built from home, so it has to be declared after it: members are built in the order of their
  // declaration.
  SecretStore secrets{home / "talvoret/secret.key"};
  FakeUi ui;
};

struct LoadCase {
  const char* label;
  std::string file;
  std::vector<std::string> expected;  // in list order
  // Not read whole: said once, and a copy of the exact bytes kept aside.
  bool damaged = false;
};

class ServiceLoadTest : public ServiceDirectoryTest,
                        public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ServiceLoadTest, ReadsTheRecordsBeforeAnyMalformedOne) {
  WriteText(FilePath(), GetParam().file);
  ServiceDirectory d(ui, secrets, dir.path());
  d.LoadServiceDirectory();
  // True for a damaged file as well: a file was found, and the records before the bad one are
  // held.
  EXPECT_TRUE(d.loaded());
  EXPECT_FALSE(d.modified());
  EXPECT_EQ(Held(d), GetParam().expected);
  EXPECT_EQ(d.damaged(), GetParam().damaged);
  if (!GetParam().damaged) {
    EXPECT_TRUE(ui.messages.empty());
    return;
  }
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("TALVORET.SRV\" est endommagé"), std::string::npos)
      << ui.messages[0].text;
  EXPECT_NE(ui.messages[0].text.find("TALVORET.SRV.bak"), std::string::npos);
  EXPECT_EQ(ReadText(dir / "TALVORET.SRV.bak"), GetParam().file);
}

const std::string k39(39, 'x');

// A, B and C come out as C, B, A. Where a later record is bad, A is kept, the bad one is dropped
// and a valid C after it is not read: the reader does not look for the next marker to go on from.
// Empty lines between fields are skipped, but one in place of the first name is an error. Fields
// are cut to 39 characters, so "N" plus 39 letters keeps 38 of them.
INSTANTIATE_TEST_SUITE_P(
    Files, ServiceLoadTest,
    ::testing::Values(
        LoadCase{"Empty", "", {}}, LoadCase{"FirstLineEmpty", "\r\n" + Record("A"), {}, true},
        LoadCase{"HeldInReverse",
                 Record("A") + Record("B") + Record("C"),
                 {"C|0|3615|MIRVO|TLC|jean||", "B|0|3615|MIRVO|TLC|jean||",
                  "A|0|3615|MIRVO|TLC|jean||"}},
        LoadCase{"LfOnly", "A\n2\n0836\nX\nK\nacc\n-\nBANK\n--\n", {"A|2|0836|X|K|acc||BANK"}},
        LoadCase{"DashFieldsReadEmpty",
                 "A\n1\n-\n-\n-\n-\n-\n-\n--\nB\n0\n3615\nC\nK\nA\n-\n-\n--\n",
                 {"B|0|3615|C|K|A||", "A|1||||||"}},
        LoadCase{"BankName", Record("A", "-", "MIRVO"), {"A|0|3615|MIRVO|TLC|jean||MIRVO"}},
        LoadCase{"BadNinthLineKeepsEarlierRecords",
                 Record("A") + "B\n0\n1\n2\n3\n4\n-\n6\n---\n" + Record("C"),
                 {"A|0|3615|MIRVO|TLC|jean||"},
                 true},
        LoadCase{"TypeNotANumber",
                 Record("A") + "B\nMinitel\n1\n2\n3\n4\n-\n6\n--\n",
                 {"A|0|3615|MIRVO|TLC|jean||"},
                 true},
        LoadCase{
            "TruncatedRecord", Record("A") + "B\n0\n3615\n", {"A|0|3615|MIRVO|TLC|jean||"}, true},
        LoadCase{"EmptyLinesBetweenFieldsSkipped",
                 "A\n\n0\n\n3615\n\nC\nK\nacc\n-\n-\n\n--\n",
                 {"A|0|3615|C|K|acc||"}},
        LoadCase{"LongLinesCut",
                 "N" + k39 + "\n0\n" + k39 + "12\nC\nK\nacc\n-\nB" + k39 + "\n--\n",
                 {"N" + k39.substr(0, 38) + "|0|" + k39 + "|C|K|acc||B" + k39.substr(0, 38)}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.label); });

TEST_F(ServiceDirectoryTest, MissingFileWarnsEachTime) {
  ServiceDirectory d(ui, secrets, dir.path());
  d.LoadServiceDirectory();
  d.LoadServiceDirectory();
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{kNotFound, kNotFound}));
  EXPECT_EQ(ui.messages[0].caption, "Talvoret");
  EXPECT_EQ(ui.messages[0].icon, platform::Icon::Exclamation);
  EXPECT_FALSE(d.loaded());
}

TEST_F(ServiceDirectoryTest, LowerCaseFileIsReadAndWrittenBack) {
  WriteText(dir / "talvoret.srv", Record("A"));
  ServiceDirectory d(ui, secrets, dir.path());
  d.LoadServiceDirectory();
  TouchFirst(d);
  d.SaveServiceDirectory();
  // Saving must reuse the name it read; an upper-case file beside it would show here as a second
  // name.
  EXPECT_EQ(testing::DirectoryNames(dir.path()), std::vector<std::string>{"talvoret.srv"});
}

TEST_F(ServiceDirectoryTest, SaveWritesListOrderSoTheFileIsReversed) {
  WriteText(FilePath(), Record("A") + Record("B") + Record("C"));
  ServiceDirectory d(ui, secrets, dir.path());
  d.LoadServiceDirectory();
  platform::MemoryControls dialog;
  dialogs::FillListBox(dialog, 101, d.Names(), "b");
  EXPECT_EQ(dialog.Get(101).items, (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(dialog.ListSelection(101), 1);
  d.SaveServiceDirectory();
  EXPECT_EQ(ReadText(FilePath()),
            Record("A") + Record("B") + Record("C"));  // not modified: untouched
  TouchFirst(d);
  d.SaveServiceDirectory();
  // Held as C, B, A, the records are written in that order, so each load and rewrite turns the
  // file around.
  EXPECT_EQ(ReadText(FilePath()), Record("C") + Record("B") + Record("A"));
  EXPECT_EQ(testing::ModeOf(FilePath()), 0600u);
  EXPECT_EQ(testing::DirectoryNames(dir.path()), std::vector<std::string>{"TALVORET.SRV"});
}

TEST_F(ServiceDirectoryTest, SaveFailureWarnsAndKeepsTheDirectory) {
  WriteText(dir / "plain", "x");
  // The parent of the data directory is a plain file, so no directory or file can be made there.
  ServiceDirectory d(ui, secrets, dir / "plain/data");
  ServiceRecord r;
  r.name = "A";
  d.AddService(r);
  EXPECT_FALSE(d.SaveServiceDirectory());
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kCannotSave});
  EXPECT_TRUE(d.modified());
  EXPECT_EQ(d.size(), 1u);
  // Saving the same changes again (the program's end after a command that
  // saved at once) fails again without saying it twice; a new change is told.
  EXPECT_FALSE(d.SaveServiceDirectory());
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kCannotSave});
  // A change after the failed save makes the warning due again, so the list of messages grows to
  // two.
  r.name = "B";
  d.AddService(r);
  EXPECT_FALSE(d.SaveServiceDirectory());
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{kCannotSave, kCannotSave}));
}

// The caller learns that a password was left out, not only the user.
TEST_F(ServiceDirectoryTest, APasswordThatCannotBeProtectedFailsTheSave) {
  WriteText(dir / "plain", "x");
  // The parent of the key is a plain file, so a key can be neither read nor made and protecting
  // fails.
  SecretStore unusable{dir / "plain/secret.key"};
  ServiceDirectory d(ui, unusable, dir.path());
  ServiceRecord r;
  r.name = "A";
  r.password = std::string_view("secret");
  d.AddService(r);
  // The save returns false although the record itself was written, which the cleared modified flag
  // below shows.
  EXPECT_FALSE(d.SaveServiceDirectory());
  ASSERT_EQ(ui.MessageTexts().size(), 1u);
  // rfind with position 0 looks at the start of the text only, so it returns 0 when the message
  // begins with these words.
  EXPECT_EQ(ui.MessageTexts()[0].rfind("Impossible de protéger le mot de passe pour : \"A\"", 0), 0u)
      << ui.MessageTexts()[0];
  // Written without it: the next save has nothing more to do.
  EXPECT_FALSE(d.modified());
  EXPECT_TRUE(d.SaveServiceDirectory());
}

class ServiceEditTest : public ServiceDirectoryTest {
 protected:
  void SetUp() override {
    // The records are given as A, B, C, so index 0 is C and index 2 is A, the one with a bank
    // name.
    WriteText(FilePath(), Record("A", "-", "MIRVO") + Record("B") + Record("C"));
    d.LoadServiceDirectory();  // held C, B, A
  }
  ServiceDirectory d{ui, secrets, dir.path()};
  ScriptedServiceEditor editor;
};

TEST_F(ServiceEditTest, IndexPastTheEndOpensNoEditor) {
  EXPECT_EQ(d.EditService(3, editor), -1);
  EXPECT_EQ(d.EditService(-5, editor), -1);
  EXPECT_EQ(editor.calls, 0);
  EXPECT_FALSE(d.modified());
}

TEST_F(ServiceEditTest, CancelChangesNothing) {
  editor.onEdit = [](ServiceRecord& r) {
    r.name = "Changed";
    return -1;
  };
  EXPECT_EQ(d.EditService(0, editor), -1);
  EXPECT_EQ(d.EditService(-1, editor), -1);
  EXPECT_EQ(Names(d), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_FALSE(d.modified());
}

// The login line separates its fields with "!" and ends at a carriage
// return: a field holding either could never log in.
TEST_F(ServiceEditTest, LoginFieldsThatCouldNeverLogInAreRefused) {
  struct Case {
    std::string field;
    std::string value;
    const char* label;
  };
  const Case cases[] = {
      {"password", "se!cret", "Le mot de passe"}, {"password", "!", "Le mot de passe"},
      {"password", "a\rb", "Le mot de passe"},    {"keyword", "TLC!", "Le mot-clé"},
      {"account", "jean!x", "Le compte"},
  };
  for (const Case& c : cases) {
    // Position 0 edits a held service and -1 makes a new one, so the refusal is checked on both
    // ways in.
    for (int position : {0, -1}) {
      // Cleared on each turn, so that the check for a single message counts this refusal alone.
      ui.messages.clear();
      editor.onEdit = [&](ServiceRecord& r) {
        r.name = "Edited";
        if (c.field == "password") r.password = c.value;
        if (c.field == "keyword") r.keyword = c.value;
        if (c.field == "account") r.account = c.value;
        return 0;
      };
      // The editor accepted with 0, yet the result is -1: the directory checks the fields itself
      // and answers a refusal like a cancel.
      EXPECT_EQ(d.EditService(position, editor), -1) << c.field << " " << position;
      ASSERT_EQ(ui.messages.size(), 1u) << c.field;
      EXPECT_EQ(ui.messages[0].text.rfind(c.label, 0), 0u) << ui.messages[0].text;
      EXPECT_EQ(ui.messages[0].icon, platform::Icon::Exclamation);
    }
  }
  EXPECT_EQ(Names(d), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_FALSE(d.modified());

  // The same fields without the separator are kept.
  editor.onEdit = [](ServiceRecord& r) {
    r.password = "se?cret";
    return 0;
  };
  EXPECT_EQ(d.EditService(0, editor), 0);
  EXPECT_EQ(d.FirstService()->password, "se?cret");
}

TEST_F(ServiceEditTest, NewServiceIsFirstWithoutABankName) {
  editor.onEdit = [](ServiceRecord& r) {
    r.name = "New";
    r.bankName = "IGNORED";
    return 0;
  };
  ASSERT_EQ(d.EditService(-1, editor), 0);
  // A new service is offered with type 0, number 3615 and keyword TLC, and without a name, code or
  // account.
  EXPECT_EQ(Describe(editor.seen), "|0|3615||TLC|||");
  EXPECT_EQ(Describe(*d.FirstService()), "New|0|3615||TLC|||");
  EXPECT_TRUE(d.modified());
}

TEST_F(ServiceEditTest, EditKeepsTheBankNameAndThePlace) {
  editor.onEdit = [](ServiceRecord& r) {
    r.name = "A2";
    r.type = ServiceDirectAccess;
    r.number = "0836";
    r.serviceCode.clear();
    r.keyword.clear();
    r.account = "paul";
    r.bankName = "OTHER";
    return 0;
  };
  ASSERT_EQ(d.EditService(2, editor), 0);
  EXPECT_EQ(editor.seen.bankName, "");  // the editor never sees it
  // The record keeps its own bank name MIRVO, though the editor saw it empty and set OTHER.
  EXPECT_EQ(Describe(*d.ServiceAt(2)), "A2|2|0836|||paul||MIRVO");
  d.SaveServiceDirectory();
  std::vector<std::string> lines = Lines(ReadText(FilePath()));
  // Three records of nine lines make 27. A is the third one written, so its lines start at 2 times
  // 9, which is 18.
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 18, lines.end()),
            (std::vector<std::string>{"A2", "2", "0836", "-", "-", "paul", "-", "MIRVO", "--"}));
  ServiceDirectory next(ui, secrets, dir.path());
  next.LoadServiceDirectory();
  EXPECT_EQ(Held(next),
            (std::vector<std::string>{"A2|2|0836|||paul||MIRVO", "B|0|3615|MIRVO|TLC|jean||",
                                      "C|0|3615|MIRVO|TLC|jean||"}));
}

TEST_F(ServiceEditTest, ClearedNameDroppedAtSave) {
  editor.onEdit = [](ServiceRecord& r) {
    r.name.clear();
    return 0;
  };
  ASSERT_EQ(d.EditService(1, editor), 0);
  EXPECT_EQ(Names(d), (std::vector<std::string>{"C", "", "A"}));
  d.SaveServiceDirectory();
  ServiceDirectory next(ui, secrets, dir.path());
  next.LoadServiceDirectory();
  EXPECT_EQ(Names(next), (std::vector<std::string>{"A", "C"}));
}

TEST_F(ServiceEditTest, OverlongTypedFieldsAreCut) {
  editor.onEdit = [](ServiceRecord& r) {
    r.account = std::string(60, 'a');
    return 0;
  };
  ASSERT_EQ(d.EditService(0, editor), 0);
  // The cut from 60 letters to 39 is made when the edit is taken over, so it shows in memory
  // before any save.
  EXPECT_EQ(d.FirstService()->account, std::string(39, 'a'));
}

TEST_F(ServiceEditTest, FindsByExactName) {
  ASSERT_NE(d.FindService("A"), nullptr);
  EXPECT_EQ(d.FindService("A")->bankName, "MIRVO");
  EXPECT_EQ(d.FindService("a"), nullptr);
}

// The protected password of line 7.
class ServicePasswordTest : public ServiceDirectoryTest {
 protected:
  void AddWithPassword(ServiceDirectory& d, const std::string& name, const std::string& password) {
    ScriptedServiceEditor editor;
    editor.onEdit = [&](ServiceRecord& r) {
      r.name = name;
      r.password = password;
      return 0;
    };
    ASSERT_EQ(d.EditService(-1, editor), 0);
  }
  // Counts records in file order from 0. Record 1 gives 1 times 9 plus 6, index 15, the seventh
  // line of the second record.
  std::string Line7(int record = 0) {
    std::vector<std::string> lines = Lines(ReadText(FilePath()));
    size_t at = static_cast<size_t>(record) * 9 + 6;
    return at < lines.size() ? lines[at] : std::string("<none>");
  }
  void ExpectNoMessageHolds(const std::string& secret) {
    for (const std::string& text : ui.MessageTexts())
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
};

TEST_F(ServicePasswordTest, RoundTripStoresNoClearPassword) {
  const std::string password = "s3cr3t-P4ss";
  {
    ServiceDirectory d(ui, secrets, dir.path());
    AddWithPassword(d, "Mirvo", password);
    d.SaveServiceDirectory();
  }
  std::string file = ReadText(FilePath());
  EXPECT_EQ(file.find(password), std::string::npos);
  // The prefix marks a protected form, so this tells a protected password from a line that was
  // merely left out as "-".
  EXPECT_EQ(Line7().rfind(SecretStore::kPrefix, 0), 0u);
  ServiceDirectory d(ui, secrets, dir.path());
  d.LoadServiceDirectory();
  EXPECT_EQ(d.FirstService()->password, password);
  EXPECT_FALSE(d.modified());
  EXPECT_TRUE(ui.messages.empty());
  // Opened, the password stays out of core dumps.
  EXPECT_TRUE(testing::LeftOutOfCoreDumps(d.FirstService()->password.data()));
  EXPECT_TRUE(d.FirstService()->unreadablePasswordKey.empty());
}

TEST_F(ServicePasswordTest, ClearPasswordIsUpgradedAtSave) {
  // A is first in the file but held at index 1. The save turns the order around, so its line is
  // then in record 1 and that of B in record 0.
  WriteText(FilePath(), Record("A", "hunter2") + Record("B"));
  {
    ServiceDirectory d(ui, secrets, dir.path());
    d.LoadServiceDirectory();
    EXPECT_EQ(d.ServiceAt(1)->password, "hunter2");
    EXPECT_TRUE(d.modified());  // so that the shutdown writes it protected
    d.SaveServiceDirectory();
  }
  EXPECT_EQ(ReadText(FilePath()).find("hunter2"), std::string::npos);
  EXPECT_EQ(Line7(1).rfind(SecretStore::kPrefix, 0), 0u);
  EXPECT_EQ(Line7(0), "-");
  ServiceDirectory d(ui, secrets, dir.path());
  d.LoadServiceDirectory();
  EXPECT_EQ(d.FirstService()->password, "hunter2");
  // The second load finds a protected form, so there is nothing left to upgrade.
  EXPECT_FALSE(d.modified());
}

TEST_F(ServicePasswordTest, ShortClearPasswordWithThePrefixStaysClear) {
  // Too short for a protected form, so the prefix alone does not decide: the line is taken as a
  // password in clear, without a warning.
  const std::string clear = std::string(SecretStore::kPrefix) + "abc";
  WriteText(FilePath(), Record("A", clear));
  ServiceDirectory d(ui, secrets, dir.path());
  d.LoadServiceDirectory();
  EXPECT_EQ(d.FirstService()->password, clear);
  EXPECT_TRUE(ui.messages.empty());
}

struct UnreadableCase {
  const char* label;
  std::string line7;  // empty: protected with another key
  bool kept;          // written back as it was
};

class ServiceUnreadablePasswordTest : public ServicePasswordTest,
                                      public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(ServiceUnreadablePasswordTest, GivesAnEmptyPasswordAndOneWarning) {
  std::string line7 = GetParam().line7;
  // The table is built without a store, so the case that needs a form made with another key leaves
  // the line empty and has it made here.
  if (line7.empty()) {
    TempDir otherHome;
    SecretStore other(otherHome / "key");
    std::string error;
    ASSERT_TRUE(other.Protect("topsecret", &line7, &error)) << error;
  }
  WriteText(FilePath(), Record("A", line7) + Record("B"));
  ServiceDirectory d(ui, secrets, dir.path());
  d.LoadServiceDirectory();
  EXPECT_EQ(Names(d), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(d.ServiceAt(1)->password, "");
  // A call with it is refused; the key is named.
  EXPECT_EQ(d.ServiceAt(1)->unreadablePasswordKey, secrets.keyPath());
  EXPECT_EQ(d.ServiceAt(0)->unreadablePasswordKey, "");
  EXPECT_FALSE(d.modified());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].icon, platform::Icon::Exclamation);
  EXPECT_NE(ui.messages[0].text.find("\"A\""), std::string::npos);
  ExpectNoMessageHolds("topsecret");

  // Saved again without a new password, the line is kept for the right key.
  TouchFirst(d);
  d.SaveServiceDirectory();
  // The touched record is B, so A goes back with its old line, after B in the file. A line that is
  // not kept becomes "-".
  EXPECT_EQ(Line7(1), GetParam().kept ? line7 : std::string("-"));
}

// Stars are not Base64 characters. Forty letters A are, and decode to 30 bytes, which is not the
// size of a protected form. Both lines, like a form made with another key, are written back as
// they stand. 400 characters after the prefix are too many to keep, so that line becomes "-".
INSTANTIATE_TEST_SUITE_P(
    Lines, ServiceUnreadablePasswordTest,
    ::testing::Values(
        UnreadableCase{"AnotherKey", "", true},
        UnreadableCase{"NotBase64", std::string(SecretStore::kPrefix) + std::string(40, '*'), true},
        UnreadableCase{"WrongLength", std::string(SecretStore::kPrefix) + std::string(40, 'A'),
                       true},
        UnreadableCase{"Overlong", std::string(SecretStore::kPrefix) + std::string(400, 'A'),
                       false}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) {
      return std::string(info.param.label);
    });

TEST_F(ServicePasswordTest, NewPasswordReplacesAnUnreadableOne) {
  TempDir otherHome;
  SecretStore other(otherHome / "key");
  std::string foreign;
  std::string error;
  ASSERT_TRUE(other.Protect("old", &foreign, &error));
  WriteText(FilePath(), Record("A", foreign));
  ServiceDirectory d(ui, secrets, dir.path());
  d.LoadServiceDirectory();
  ScriptedServiceEditor editor;
  editor.onEdit = [](ServiceRecord& r) {
    // An edit that leaves the password alone must not clear the mark, or the service would pass
    // for one with an empty password.
    r.account = "other";
    return 0;
  };
  ASSERT_EQ(d.EditService(0, editor), 0);
  EXPECT_FALSE(d.FirstService()->unreadablePasswordKey.empty()) << "no new password yet";
  editor.onEdit = [](ServiceRecord& r) {
    r.password = "fresh";
    return 0;
  };
  ASSERT_EQ(d.EditService(0, editor), 0);
  EXPECT_TRUE(d.FirstService()->unreadablePasswordKey.empty());
  d.SaveServiceDirectory();
  // The kept line has to give way to the new password; written back, it would be unreadable again
  // at the next load.
  EXPECT_NE(Line7(), foreign);
  ServiceDirectory next(ui, secrets, dir.path());
  next.LoadServiceDirectory();
  EXPECT_EQ(next.FirstService()->password, "fresh");
}

TEST_F(ServicePasswordTest, LostKeyReadsEmptyWithAWarning) {
  {
    ServiceDirectory d(ui, secrets, dir.path());
    AddWithPassword(d, "A", "pw");
    d.SaveServiceDirectory();
  }
  // The store object remains but its key file is gone, so the stored form cannot be opened any
  // more.
  std::filesystem::remove(secrets.keyPath());
  ServiceDirectory d(ui, secrets, dir.path());
  d.LoadServiceDirectory();
  EXPECT_EQ(d.FirstService()->password, "");
  EXPECT_EQ(ui.messages.size(), 1u);
  EXPECT_FALSE(testing::FileExists(secrets.keyPath()));  // reading never makes a key
}

TEST_F(ServicePasswordTest, KeyThatCannotBeMadeLeavesThePasswordOut) {
  WriteText(home / "plain", "x");
  SecretStore broken(home / "plain/talvoret/secret.key");
  WriteText(FilePath(), Record("A", "clearpw"));
  ServiceDirectory d(ui, broken, dir.path());
  // Loading a clear password marks the directory modified, so the save below does write the file,
  // without any edit.
  d.LoadServiceDirectory();
  d.SaveServiceDirectory();
  EXPECT_EQ(ReadText(FilePath()).find("clearpw"), std::string::npos);
  // Without a key the password is dropped from the file rather than written back in clear.
  EXPECT_EQ(Line7(), "-");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("\"A\""), std::string::npos);
  ExpectNoMessageHolds("clearpw");
}

}  // namespace
}  // namespace talvoret::config
