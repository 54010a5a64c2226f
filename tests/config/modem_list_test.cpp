// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/modem_list.h"
#include "dialogs/dialog_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_fixture.h"
#include "support/fake_ui.h"

namespace talvoret::config {
namespace {

using testing::FakeUi;
using testing::ReadText;
using testing::ScriptedModemEditor;
using testing::TempDir;
using testing::WriteText;

// Checks how a modem list is read from a file, held, edited and written back, in a temporary
// directory. Each record is flattened to one text so that a whole list compares in one step, and
// warnings land in a fake interface that keeps them for counting. A list that has loaded a file
// does not read it again, so the tests look at what reached the disk through the raw bytes or
// through a second list.
const std::string kNotFound = "Fichier \"TALVORET.MOD\" non trouvé!";
const std::string kCannotSave = "Impossible de sauver le fichier \"TALVORET.MOD\"!";

// name|dcd,dtr,rts,minitel,direct|initMinitel|initDirect|speed
std::string Describe(const ModemRecord& r) {
  return r.name + "|" + std::to_string(r.dcd) + "," + std::to_string(r.dtr) + "," +
         std::to_string(r.rtsCts) + "," + std::to_string(r.minitelCompatible) + "," +
         std::to_string(r.directAccess) + "|" + r.initMinitel + "|" + r.initDirect + "|" +
         std::to_string(r.speed);
}

// The walk uses the list's own position, so calling this in the middle of another walk over the
// same list loses that walk's place.
std::vector<std::string> Held(ModemList& list) {
  std::vector<std::string> out;
  for (ModemRecord* r = list.FirstModem(); r != nullptr; r = list.NextModem())
    out.push_back(Describe(*r));
  return out;
}

std::vector<std::string> Names(ModemList& list) {
  std::vector<std::string> out;
  for (ModemRecord* r = list.FirstModem(); r != nullptr; r = list.NextModem())
    out.push_back(r->name);
  return out;
}

// The other fields keep the values of a new record: both capabilities on, both init strings filled
// and a speed of 19200. Saved, such a record takes six lines.
ModemRecord Named(const std::string& name) {
  ModemRecord r;
  r.name = name;
  return r;
}

class ModemListTest : public ::testing::Test {
 protected:
  std::string FilePath() const { return dir / "TALVORET.MOD"; }
  TempDir dir;
  FakeUi ui;
};

// The expected records are in list order, which is the byte order of the names and not their order
// in the file.
struct LoadCase {
  const char* label;
  std::string file;
  std::vector<std::string> expected;
  // Not read whole: said once, and a copy of the exact bytes kept aside.
  bool damaged = false;
};

class ModemLoadTest : public ModemListTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ModemLoadTest, ReadsTheRecordsBeforeAnyMalformedOne) {
  WriteText(FilePath(), GetParam().file);
  ModemList list(ui, dir.path());
  list.LoadModemList();
  // A damaged file counts as loaded too: the flag tells that a file was found and read, not that
  // it was read to its end.
  EXPECT_TRUE(list.loaded());
  EXPECT_FALSE(list.modified());
  EXPECT_EQ(Held(list), GetParam().expected);
  EXPECT_EQ(list.damaged(), GetParam().damaged);
  if (!GetParam().damaged) {
    EXPECT_TRUE(ui.messages.empty());
    return;
  }
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("TALVORET.MOD\" est endommagé"), std::string::npos)
      << ui.messages[0].text;
  EXPECT_EQ(ReadText(dir / "TALVORET.MOD.bak"), GetParam().file);
}

const std::string k39(39, 'x');

// A bad record ends the reading: with four numbers in B, A is held and the valid C is not reached.
// The marker "--" with a space after it is refused. 40000 does not fit a signed 16-bit number, nor
// 99999999999 a 32-bit one. Names sort by byte value: B (hex 42), a (61), b (62), é (C3). A cut
// keeps 39 characters: "AT" plus 39 letters keeps 37 of them, while 38 letters plus a two-byte é
// stay whole in 40 bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, ModemLoadTest,
    ::testing::Values(
        LoadCase{"Empty", "", {}},
        LoadCase{"FirstLineEmpty", "\r\nModem X\r\n0,0,0,0,0\r\n--\r\n", {}, true},
        LoadCase{"BothCapabilitiesCrLf",
                 "Modem X\r\n0,0,0,1,1\r\nATZ^M\r\nAT&FX2S7=60^M\r\n19200\r\n--\r\n",
                 {"Modem X|0,0,0,1,1|ATZ^M|AT&FX2S7=60^M|19200"}},
        LoadCase{"BothCapabilitiesLf",
                 "Modem X\n1,1,1,1,1\nATZ^M\nAT&F^M\n57600\n--\n",
                 {"Modem X|1,1,1,1,1|ATZ^M|AT&F^M|57600"}},
        LoadCase{"NeitherCapability", "Bare\n0,0,0,0,0\n--\n", {"Bare|0,0,0,0,0|||0"}},
        LoadCase{"MinitelOnly", "V23\n0,1,0,1,0\nATZ^M\n--\n", {"V23|0,1,0,1,0|ATZ^M||0"}},
        LoadCase{
            "DirectOnly", "Fast\n0,0,0,0,1\nAT&F^M\n9600\n--\n", {"Fast|0,0,0,0,1||AT&F^M|9600"}},
        LoadCase{"FourNumbersEndTheReading",
                 "A\n0,0,0,0,0\n--\nB\n0,0,0,1\nATZ^M\n--\nC\n0,0,0,0,0\n--\n",
                 {"A|0,0,0,0,0|||0"},
                 true},
        LoadCase{"DuplicateNamesInFileOrder",
                 "Same\n1,0,0,0,0\n--\nSame\n0,1,0,0,0\n--\n",
                 {"Same|1,0,0,0,0|||0", "Same|0,1,0,0,0|||0"}},
        LoadCase{"PlainByteOrder",
                 "b\n0,0,0,0,0\n--\n\xC3\xA9t\xC3\xA9\n0,0,0,0,0\n--\nB\n0,0,0,0,0\n--\na\n0,0,0,0,"
                 "0\n--\n",
                 {"B|0,0,0,0,0|||0", "a|0,0,0,0,0|||0", "b|0,0,0,0,0|||0",
                  "\xC3\xA9t\xC3\xA9|0,0,0,0,0|||0"}},
        LoadCase{"DashFieldsReadEmpty", "M\n0,0,0,1,1\n-\n-\n2400\n--\n", {"M|0,0,0,1,1|||2400"}},
        LoadCase{"BadMarkerKeepsEarlierRecords",
                 "A\n0,0,0,0,0\n--\nB\n0,0,0,0,0\n-- \nC\n0,0,0,0,0\n--\n",
                 {"A|0,0,0,0,0|||0"},
                 true},
        LoadCase{
            "MissingMarkerAtTheEnd", "A\n0,0,0,0,0\n--\nB\n0,0,0,0,0\n", {"A|0,0,0,0,0|||0"}, true},
        LoadCase{"EmptyLinesBetweenFieldsSkipped",
                 "M\n\n0,0,0,1,0\r\n\r\n  ATZ^M\n\n--\n",
                 {"M|0,0,0,1,0|ATZ^M||0"}},
        LoadCase{
            "SpacesBeforeNumbers", "M\n0, 1,\t0, 0, 1\nX\n 4800\n--\n", {"M|0,1,0,0,1||X|4800"}},
        LoadCase{"SpaceBeforeCommaEndsTheReading", "M\n0 ,0,0,0,0\n--\n", {}, true},
        LoadCase{"SpeedNotANumber",
                 "A\n0,0,0,0,0\n--\nM\n0,0,0,0,1\nATZ\nfast\n--\n",
                 {"A|0,0,0,0,0|||0"},
                 true},
        LoadCase{"NumberTooBigForItsField", "M\n40000,0,0,0,0\n--\n", {}, true},
        LoadCase{"SpeedTooBig", "M\n0,0,0,0,1\nX\n99999999999\n--\n", {}, true},
        LoadCase{"LongLinesCut",
                 "N" + k39 + "tail\n0,0,0,1,0\nAT" + k39 + "\n--\n",
                 {"N" + k39.substr(0, 38) + "|0,0,0,1,0|AT" + k39.substr(0, 37) + "||0"}},
        LoadCase{"CutNeverSplitsACharacter",
                 std::string(38, 'a') + "\xC3\xA9z\n0,0,0,0,0\n--\n",
                 {std::string(38, 'a') + "\xC3\xA9|0,0,0,0,0|||0"}},
        LoadCase{"NulAndControlBytesStayInTheField",
                 std::string("N\0m\x01", 4) + "\n0,0,0,0,0\n--\n",
                 {std::string("N\0m\x01", 4) + "|0,0,0,0,0|||0"}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.label); });

TEST_F(ModemListTest, MissingFileWarnsEachTimeUntilItAppears) {
  ModemList list(ui, dir.path());
  list.LoadModemList();
  // A failed load leaves the list unloaded, so the second call looks for the file again and warns
  // again.
  list.LoadModemList();
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, kNotFound);
  EXPECT_EQ(ui.messages[0].caption, "Talvoret");
  EXPECT_EQ(ui.messages[0].icon, platform::Icon::Exclamation);
  EXPECT_FALSE(list.loaded());

  WriteText(FilePath(), "A\n0,0,0,0,0\n--\n");
  list.LoadModemList();
  EXPECT_TRUE(list.loaded());
  EXPECT_EQ(Names(list), std::vector<std::string>{"A"});
  EXPECT_EQ(ui.messages.size(), 2u);
}

TEST_F(ModemListTest, ReadsOnlyOnce) {
  WriteText(FilePath(), "A\n0,0,0,0,0\n--\n");
  ModemList list(ui, dir.path());
  list.LoadModemList();
  WriteText(FilePath(), "A\n0,0,0,0,0\n--\nB\n0,0,0,0,0\n--\n");
  list.LoadModemList();
  EXPECT_EQ(Names(list), std::vector<std::string>{"A"});
}

TEST_F(ModemListTest, LowerCaseFileIsReadAndWrittenBack) {
  WriteText(dir / "talvoret.mod", "A\n0,0,0,0,0\n--\n");
  ModemList list(ui, dir.path());
  list.LoadModemList();
  EXPECT_EQ(Names(list), std::vector<std::string>{"A"});
  list.InsertModem(Named("B"));
  list.SaveModemList();
  // The save goes back to the name that was found. Writing to the upper-case name would leave two
  // files, and the next load would take the upper-case one.
  EXPECT_EQ(testing::DirectoryNames(dir.path()), std::vector<std::string>{"talvoret.mod"});
  EXPECT_NE(ReadText(dir / "talvoret.mod").find("B\r\n"), std::string::npos);
}

TEST_F(ModemListTest, UpperCaseFileWinsOverLowerCase) {
  WriteText(dir / "talvoret.mod", "Lower\n0,0,0,0,0\n--\n");
  WriteText(FilePath(), "Upper\n0,0,0,0,0\n--\n");
  ModemList list(ui, dir.path());
  list.LoadModemList();
  EXPECT_EQ(Names(list), std::vector<std::string>{"Upper"});
}

struct SaveCase {
  const char* label;
  ModemRecord record;
  std::string expected;
};

ModemRecord Make(const std::string& name, int16_t minitel, int16_t direct, const std::string& initM,
                 const std::string& initD, int32_t speed) {
  ModemRecord r;
  r.name = name;
  r.minitelCompatible = minitel;
  r.directAccess = direct;
  r.initMinitel = initM;
  r.initDirect = initD;
  r.speed = speed;
  return r;
}

class ModemSaveTest : public ModemListTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(ModemSaveTest, WritesTheLinesOfTheCapabilities) {
  ModemList list(ui, dir.path());
  list.InsertModem(GetParam().record);
  list.SaveModemList();
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ReadText(FilePath()), GetParam().expected);
}

// The flags decide which lines are written. V23 has a direct string and a speed of 9600, but its
// direct flag is 0, so four lines come out: name, flags, ATZ^M and the marker. An empty string
// becomes "-", since the reader skips empty lines and would take the next line for the field. A
// line feed inside a name becomes a space, and a string of blanks and line ends counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Records, ModemSaveTest,
    ::testing::Values(SaveCase{"NewRecordValues", Named("Modem X"),
                               "Modem X\r\n0,0,0,1,1\r\nATZ^M\r\nAT&FX2S7=60^M\r\n19200\r\n--\r\n"},
                      SaveCase{"MinitelOnlyIsFourLines", Make("V23", 1, 0, "ATZ^M", "AT&F^M", 9600),
                               "V23\r\n0,0,0,1,0\r\nATZ^M\r\n--\r\n"},
                      SaveCase{"NeitherIsThreeLines", Make("Bare", 0, 0, "ATZ^M", "AT&F^M", 9600),
                               "Bare\r\n0,0,0,0,0\r\n--\r\n"},
                      SaveCase{"EmptyStringsAsDash", Make("E", 1, 1, "", "", 2400),
                               "E\r\n0,0,0,1,1\r\n-\r\n-\r\n2400\r\n--\r\n"},
                      SaveCase{"EmptyNameSkipped", Make("", 1, 1, "ATZ^M", "", 0), ""},
                      SaveCase{"LineEndsInAFieldCannotBreakTheFile",
                               Make("Two\nLines", 1, 0, "  \r\n", "", 0),
                               "Two Lines\r\n0,0,0,1,0\r\n-\r\n--\r\n"}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.label); });

TEST_F(ModemListTest, AbsentStringsReadBackEmpty) {
  {
    ModemList list(ui, dir.path());
    // The direct string and the speed are set but the direct flag is 0, so they do not reach the
    // file. Reading gives an empty string and 0 for them, not the values of a new record.
    list.InsertModem(Make("V23", 1, 0, "ATZ^M", "AT&F^M", 9600));
    list.SaveModemList();
  }
  ModemList again(ui, dir.path());
  again.LoadModemList();
  EXPECT_EQ(Held(again), std::vector<std::string>{"V23|0,0,0,1,0|ATZ^M||0"});
}

TEST_F(ModemListTest, NothingWrittenUnlessModified) {
  // B stands before A, with bare line feeds. A save that wrote anything would use CRLF, so the
  // comparison below would fail.
  WriteText(FilePath(), "B\n0,0,0,0,0\n--\nA\n0,0,0,0,0\n--\n");
  ModemList list(ui, dir.path());
  list.LoadModemList();
  list.SaveModemList();
  EXPECT_EQ(ReadText(FilePath()), "B\n0,0,0,0,0\n--\nA\n0,0,0,0,0\n--\n");
}

TEST_F(ModemListTest, SaveReplacesTheFileAndLeavesNoTemporary) {
  WriteText(FilePath(), "Old\n0,0,0,0,0\n--\n");
  ModemList list(ui, dir.path());
  list.LoadModemList();
  list.InsertModem(Named("New"));
  list.SaveModemList();
  EXPECT_EQ(testing::DirectoryNames(dir.path()), std::vector<std::string>{"TALVORET.MOD"});
  ModemList again(ui, dir.path());
  again.LoadModemList();
  EXPECT_EQ(Names(again), (std::vector<std::string>{"New", "Old"}));
}

TEST_F(ModemListTest, SaveFailureWarnsAndKeepsTheList) {
  // A plain file stands where the parent of the data directory should be, so nothing can be
  // created below it. Unlike removed permissions, this also stops a superuser.
  WriteText(dir / "plain", "x");
  ModemList list(ui, dir / "plain/data");
  list.InsertModem(Named("A"));
  list.SaveModemList();
  ASSERT_EQ(ui.MessageTexts(), (std::vector<std::string>{kCannotSave}));
  EXPECT_EQ(ui.messages[0].caption, "Talvoret");
  // The list stays modified after the failure, so a later save still has the change to write.
  EXPECT_TRUE(list.modified());
  EXPECT_EQ(Names(list), std::vector<std::string>{"A"});
}

TEST_F(ModemListTest, InsertionKeepsNameOrderEqualNamesLast) {
  ModemList list(ui, dir.path());
  ModemRecord first = Named("M");
  first.dcd = 1;
  list.InsertModem(first);
  list.InsertModem(Named("Z"));
  list.InsertModem(Named("A"));
  ModemRecord second = Named("M");
  second.dtr = 1;
  list.InsertModem(second);
  EXPECT_TRUE(list.modified());
  std::vector<std::string> held = Held(list);
  ASSERT_EQ(held.size(), 4u);
  EXPECT_EQ(held[0].substr(0, 2), "A|");
  // Twelve characters cover the name and the five flags. dcd marks the record inserted first and
  // dtr the second, so an insertion in front of equal names would swap these two lines.
  EXPECT_EQ(held[1].substr(0, 12), "M|1,0,0,1,1|");
  EXPECT_EQ(held[2].substr(0, 12), "M|0,1,0,1,1|");
  EXPECT_EQ(held[3].substr(0, 2), "Z|");
}

TEST_F(ModemListTest, IterationPastTheEndStaysAtTheEnd) {
  ModemList list(ui, dir.path());
  EXPECT_EQ(list.FirstModem(), nullptr);
  EXPECT_EQ(list.NextModem(), nullptr);
  list.InsertModem(Named("A"));
  EXPECT_NE(list.FirstModem(), nullptr);
  // After the last record the walk returns null and goes on doing so; it does not start over at
  // the first record.
  EXPECT_EQ(list.NextModem(), nullptr);
  EXPECT_EQ(list.NextModem(), nullptr);
}

struct SelectCase {
  const char* label;
  std::vector<std::string> names;
  std::string chosen;
  int selected;
};

class ModemListBoxTest : public ModemListTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(ModemListBoxTest, FillsInOrderAndSelectsByPrefix) {
  ModemList list(ui, dir.path());
  for (const std::string& name : GetParam().names) list.InsertModem(Named(name));
  platform::MemoryControls dialog;
  // An old entry with a selection is put in first. Were the box not emptied before filling, this
  // entry would stay and shift the indexes.
  dialog.ListAdd(101, "stale");
  dialog.ListSelect(101, 0);
  dialogs::FillListBox(dialog, 101, list.Names(), GetParam().chosen);
  EXPECT_EQ(dialog.Get(101).items, Names(list));
  EXPECT_EQ(dialog.ListSelection(101), GetParam().selected);
}

// An entry matches when it starts with the chosen text, ignoring the case of ASCII letters. The
// search begins at the second entry and comes to the first one last. "modem" fits both Modem and
// Modem 2, and index 1 wins because it is tried first. An empty text fits any entry, hence index 1
// of three. The bytes A9 and 89 of the two accented letters differ and are not folded.
INSTANTIATE_TEST_SUITE_P(
    Choices, ModemListBoxTest,
    ::testing::Values(SelectCase{"ExactIgnoringCase", {"Alpha", "Beta", "Gamma"}, "bETA", 1},
                      SelectCase{"FirstEntryTriedLast", {"Alpha", "Beta", "Gamma"}, "alpha", 0},
                      SelectCase{"NoMatch", {"Alpha", "Beta"}, "Zed", -1},
                      SelectCase{"LongerNameNeverMatches", {"Alpha"}, "Alphabet", -1},
                      SelectCase{"SecondEntryBeforeFirst", {"Modem", "Modem 2"}, "modem", 1},
                      SelectCase{"EmptyList", {}, "Modem", -1},
                      SelectCase{"EmptyNameMatchesFromTheSecond", {"A", "B", "C"}, "", 1},
                      SelectCase{
                          "AccentedBytesCompareExactly", {"\xC3\xA9t\xC3\xA9"}, "\xC3\x89T", -1}),
    [](const ::testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.label); });

struct SuffixCase {
  const char* label;
  std::string typed;
  std::string stored;
};

class ModemSuffixTest : public ModemListTest, public ::testing::WithParamInterface<SuffixCase> {};

TEST_P(ModemSuffixTest, AppliesToBothStringsWhateverTheFlags) {
  ModemList list(ui, dir.path());
  ScriptedModemEditor editor;
  editor.onEdit = [&](ModemRecord& r) {
    r.name = "M";
    // Both capabilities are off, so neither string would be written to the file, yet both must
    // still get the suffix.
    r.minitelCompatible = 0;
    r.directAccess = 0;
    r.initMinitel = GetParam().typed;
    r.initDirect = GetParam().typed;
    return 0;
  };
  ASSERT_EQ(list.EditModem(-1, editor), 0);
  ModemRecord* r = list.FirstModem();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->initMinitel, GetParam().stored);
  EXPECT_EQ(r->initDirect, GetParam().stored);
}

// The suffix is the two characters ^ and M, not a carriage return. A lone M, a small m or a bare
// caret at the end does not count as one, so "AT^" becomes "AT^^M". A field holds 39 characters
// and the text gives way to the suffix: 38 letters plus 2 would make 40, so 37 letters and ^M are
// stored.
INSTANTIATE_TEST_SUITE_P(
    Strings, ModemSuffixTest,
    ::testing::Values(SuffixCase{"Appended", "ATZ", "ATZ^M"},
                      SuffixCase{"AlreadyThere", "ATZ^M", "ATZ^M"}, SuffixCase{"LoneM", "M", "M^M"},
                      SuffixCase{"EmptyStaysEmpty", "", ""}, SuffixCase{"SmallM", "AT^m", "AT^m^M"},
                      SuffixCase{"TrailingCaret", "AT^", "AT^^M"},
                      SuffixCase{"FullFieldLosesItsEnd", std::string(38, 'A'),
                                 std::string(37, 'A') + "^M"},
                      SuffixCase{"FullFieldWithSuffixKept", std::string(37, 'A') + "^M",
                                 std::string(37, 'A') + "^M"},
                      SuffixCase{"OverlongCut", std::string(45, 'A'), std::string(37, 'A') + "^M"}),
    [](const ::testing::TestParamInfo<SuffixCase>& info) { return std::string(info.param.label); });

TEST_F(ModemListTest, EmptyStringAfterEditIsWrittenAsDash) {
  ModemList list(ui, dir.path());
  ScriptedModemEditor editor;
  editor.onEdit = [](ModemRecord& r) {
    r.name = "M";
    r.directAccess = 0;
    // An emptied string gets no suffix, so "-" is written instead of a lone ^M. The Minitel flag
    // keeps its new-record value 1, which is why the line is there at all.
    r.initMinitel.clear();
    return 0;
  };
  ASSERT_EQ(list.EditModem(-1, editor), 0);
  list.SaveModemList();
  EXPECT_EQ(ReadText(FilePath()), "M\r\n0,0,0,1,0\r\n-\r\n--\r\n");
}

class ModemEditTest : public ModemListTest {
 protected:
  void SetUp() override {
    WriteText(FilePath(), "A\n0,0,0,0,0\n--\nB\n0,0,0,0,0\n--\nC\n0,0,0,0,0\n--\n");
    list.LoadModemList();
  }
  // Base class members are built before these, so the interface and the directory exist when the
  // list takes them.
  ModemList list{ui, dir.path()};
  ScriptedModemEditor editor;
};

TEST_F(ModemEditTest, IndexPastTheEndOpensNoEditor) {
  // Three records make 0 to 2 the valid indexes. -1 asks for a new record, so -2 is the first
  // negative index to be refused.
  EXPECT_EQ(list.EditModem(3, editor), -1);
  EXPECT_EQ(list.EditModem(-2, editor), -1);
  EXPECT_EQ(editor.calls, 0);
  EXPECT_FALSE(list.modified());
}

TEST_F(ModemEditTest, CancelChangesNothing) {
  // The callback changes its record before it cancels, so a list that handed out its own record
  // would show the new name.
  editor.onEdit = [](ModemRecord& r) {
    r.name = "Changed";
    return -1;
  };
  EXPECT_EQ(list.EditModem(1, editor), -1);
  EXPECT_EQ(list.EditModem(-1, editor), -1);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_FALSE(list.modified());
}

TEST_F(ModemEditTest, NewRecordStartsFromTheNewRecordValues) {
  editor.onEdit = [](ModemRecord& r) {
    r.name = "Bb";
    return 0;
  };
  ASSERT_EQ(list.EditModem(-1, editor), 0);
  EXPECT_EQ(Describe(editor.seen), "|0,0,0,1,1|ATZ^M|AT&FX2S7=60^M|19200");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "B", "Bb", "C"}));
  EXPECT_TRUE(list.modified());
}

TEST_F(ModemEditTest, EditorSeesACopyOfTheRecord) {
  // The pointer is kept across the edit: the values must be copied back into the same record, not
  // into a new one at another address.
  ModemRecord* b = list.ModemAt(1);
  editor.onEdit = [&](ModemRecord& r) {
    EXPECT_EQ(b->name, "B");
    r.name = "B2";
    EXPECT_EQ(b->name, "B");
    r.speed = 4800;
    return 0;
  };
  ASSERT_EQ(list.EditModem(1, editor), 0);
  EXPECT_EQ(editor.seen.name, "B");
  EXPECT_EQ(b->name, "B2");
  EXPECT_EQ(b->speed, 4800);
  EXPECT_TRUE(list.modified());
}

TEST_F(ModemEditTest, RenamedRecordKeepsItsPlaceUntilTheNextStart) {
  editor.onEdit = [](ModemRecord& r) {
    // "0" sorts before "A", so sorting at once would move the record from index 2 to index 0. It
    // gets there when the saved file is loaded.
    r.name = "0";
    return 0;
  };
  ASSERT_EQ(list.EditModem(2, editor), 0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "B", "0"}));
  list.SaveModemList();
  ModemList next(ui, dir.path());
  next.LoadModemList();
  EXPECT_EQ(Names(next), (std::vector<std::string>{"0", "A", "B"}));
}

TEST_F(ModemEditTest, ClearedNameStaysInTheListButLeavesTheFile) {
  editor.onEdit = [](ModemRecord& r) {
    r.name.clear();
    return 0;
  };
  ASSERT_EQ(list.EditModem(1, editor), 0);
  // The nameless record keeps its index, so the positions of the records after it do not shift
  // while the list is in use.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "", "C"}));
  list.SaveModemList();
  ModemList next(ui, dir.path());
  next.LoadModemList();
  EXPECT_EQ(Names(next), (std::vector<std::string>{"A", "C"}));
}

TEST_F(ModemEditTest, FindsByExactName) {
  // The result is an index, and case counts here, unlike in the choice of a list box entry.
  EXPECT_EQ(list.FindModem("B"), 1);
  EXPECT_EQ(list.FindModem("b"), -1);
  EXPECT_EQ(list.ModemAt(3), nullptr);
}

}  // namespace
}  // namespace talvoret::config
