// SPDX-License-Identifier: GPL-3.0-or-later
#include "download/postprocess.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fake_ui.h"

namespace talvoret::download {
namespace {

namespace fs = std::filesystem;

// Runs the work done on a received file, unpacking it and adding entries to a program group,
// against real archives in a temporary directory. BuildZip makes the bytes, Receive stores them in
// the reception directory, and PostProcessReceivedFile gets the path with the catalogue name and
// extension apart. The fixture's manager records its commands in sent_, which tests compare with
// what Items builds. Most checks look at three things: the return value, the commands sent and
// what is left on disk. The working directory belongs to the whole process, so the fixture changes
// it and puts it back.
struct Member {
  std::string path;
  std::string content;
};

// A ZIP written by libarchive, with an optional program stub in front.
std::string BuildZip(const std::vector<Member>& members, size_t stub = 0) {
  // The archive is appended after these bytes, so the ZIP data starts at offset stub, as in a
  // self-extracting program.
  std::string bytes(stub, '\0');
  if (stub >= 2) {
    bytes[0] = 'M';
    bytes[1] = 'Z';
  }
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // libarchive hands its output to the callback, which appends it to bytes through the user data
  // pointer. Returning the full length reports that everything was taken; a smaller count would
  // mean a partial write.
  archive_write_open(
      a, &bytes, nullptr,
      [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const Member& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, member.path.c_str());
    // A trailing slash in the path is what makes a member a directory, as in "SUB/".
    const bool directory = !member.path.empty() && member.path.back() == '/';
    archive_entry_set_filetype(entry, directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, directory ? 0755 : 0644);
    // The size has to be known before the header is written, since the data that follows is
    // limited to it.
    archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
    archive_write_header(a, entry);
    if (!member.content.empty())
      archive_write_data(a, member.content.data(), member.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the central directory through the callback, so bytes is a complete ZIP only
  // after this call.
  archive_write_close(a);
  archive_write_free(a);
  return bytes;
}

// A file that can't be opened reads as an empty string, so a comparison with non-empty text also
// proves that the file exists.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own directory tree, default settings that point into it and a connected
// manager that records commands. Derived fixtures add only their parameters.
class PostProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/talvoret-post-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The trailing slash matters: the tests form paths by appending a name directly to this
    // string.
    reception_ = (root_ / "RECU").string() + "/";
    fs::create_directory(reception_);
    settings_.Rcvdir = reception_;
    previous_ = fs::current_path();
    // A working directory of our own, to see that it is given back.
    fs::create_directory(root_ / "work");
    fs::current_path(root_ / "work");
    // Commands reach sent_ only while the manager is connected, so the tests start in that state.
    manager_.Connect();
  }
  void TearDown() override {
    // The process has to leave the work directory before the tree that holds it is removed.
    fs::current_path(previous_);
    std::error_code ec;
    // The error code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }

  // Returns the full path of the stored file. The stream is a temporary, so it is flushed and
  // closed before the path is handed back.
  std::string Receive(const std::string& fileName, const std::string& bytes) {
    const std::string path = reception_ + fileName;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  // The command sent for each item, in order.
  std::vector<std::string> Items(const std::vector<std::string>& paths) const {
    std::vector<std::string> commands;
    for (const std::string& path : paths) {
      // Each command ends with a NUL that counts in its length. It is added as a one-character
      // string because appending the literal "\0" would add nothing.
      commands.push_back("[CreateGroup(\"Talvoret Windows\")][AddItem(" + path + ")]" +
                         std::string(1, '\0'));
    }
    return commands;
  }

  fs::path root_;
  std::string reception_;
  fs::path previous_;
  shell::Settings settings_;
  std::vector<std::string> sent_;
  // The callback writes to sent_, which is declared earlier and so is destroyed later than the
  // manager. Returning true reports the command as accepted.
  ProgramManager manager_{[this](std::string_view command) {
    sent_.emplace_back(command);
    return true;
  }};
};

// The 71680-byte stub puts the ZIP well behind the start of the file. The members are out of order
// on purpose: the commands must come sorted, "tool.exe" must count as a program despite its case,
// and SUB/INNER.EXE must be unpacked but not added.
TEST_F(PostProcessTest, SelfExtractingGameAddsItsPrograms) {
  const std::string path = Receive("GAME.EXE", BuildZip({{"SETUP.EXE", "setup"},
                                                         {"GAME.EXE", "game"},
                                                         {"README.TXT", "read me"},
                                                         {"tool.exe", "tool"},
                                                         {"SUB/", ""},
                                                         {"SUB/INNER.EXE", "inner"}},
                                                        70 * 1024));
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "GAME", "EXE"), 0);
  const std::string game = reception_ + "GAME/";
  EXPECT_EQ(ReadFile(game + "GAME.EXE"), "game");
  EXPECT_EQ(ReadFile(game + "SUB/INNER.EXE"), "inner");
  // Programs of the directory itself, by name; the received file is not one.
  EXPECT_EQ(sent_, Items({game + "GAME.EXE", game + "SETUP.EXE", game + "tool.exe"}));
  EXPECT_EQ(fs::current_path(), root_ / "work");
}

// Without a program at the top level, the plain files there are added instead, sorted by name.
// ".hidden" and the contents of PICS stay out of the group.
TEST_F(PostProcessTest, ArchiveWithoutProgramsAddsEveryFile) {
  const std::string path = Receive("DOCS.EXE", BuildZip({{"README.TXT", "r"},
                                                         {"DATA.DAT", "d"},
                                                         {".hidden", "h"},
                                                         {"PICS/", ""},
                                                         {"PICS/A.PCX", "p"}}));
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "DOCS", "EXE"), 0);
  EXPECT_EQ(sent_, Items({reception_ + "DOCS/DATA.DAT", reception_ + "DOCS/README.TXT"}));
}

// One mix of settings and file name. itemIsTheFile tells whether the group gets the received file
// itself or nothing; no case expects unpacking.
struct SettingsCase {
  const char* label;
  bool decomp;
  bool addGroup;
  const char* fileName;
  const char* name;
  const char* extension;
  bool itemIsTheFile;
};

class ReceivedFileTest : public PostProcessTest,
                         public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(ReceivedFileTest, AddsTheFileItselfOrNothing) {
  const SettingsCase& c = GetParam();
  settings_.Decomp = c.decomp;
  settings_.AddGroup = c.addGroup;
  // Even README.TXT holds a valid ZIP, so it must be the settings or the extension that keeps it
  // packed, not a failure to read it.
  const std::string path = Receive(c.fileName, BuildZip({{"INNER.EXE", "x"}}));
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, c.name, c.extension), 0);
  EXPECT_EQ(sent_, c.itemIsTheFile ? Items({path}) : std::vector<std::string>{});
  // Nothing was unpacked.
  EXPECT_FALSE(fs::exists(reception_ + c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ReceivedFileTest,
    ::testing::Values(
        SettingsCase{"TextWithAddGroup", true, true, "README.TXT", "README", "TXT", true},
        SettingsCase{"TextWithoutAddGroup", true, false, "README.TXT", "README", "TXT", false},
        SettingsCase{"ExeWithoutDecomp", false, true, "GAME.EXE", "GAME", "EXE", true},
        SettingsCase{"NothingOn", false, false, "GAME.EXE", "GAME", "EXE", false},
        // A zip received under its own name is not unpacked.
        SettingsCase{"ZipIsNotUnpacked", true, true, "GAME.ZIP", "GAME", "ZIP", true},
        SettingsCase{"ShortExtension", true, true, "GAME.EX", "GAME", "EX", true}),
    [](const auto& info) { return std::string(info.param.label); });

// AddGroup governs only the entry for a received file itself. With Decomp on, the programs of an
// unpacked archive are added even when AddGroup is off.
TEST_F(PostProcessTest, DecompAddsProgramsEvenWithAddGroupOff) {
  settings_.AddGroup = false;
  const std::string path = Receive("GAME.exe", BuildZip({{"GAME.EXE", "g"}}));
  // DOS names know no case: "exe" is unpacked too.
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "GAME", "exe"), 0);
  EXPECT_EQ(sent_, Items({reception_ + "GAME/GAME.EXE"}));
}

TEST_F(PostProcessTest, DirectoryNameHasAtMostEightCharacters) {
  const std::string eight = Receive("ABCDEFGH.EXE", BuildZip({{"A.EXE", "a"}}));
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, eight, "ABCDEFGH", "EXE"), 0);
  EXPECT_TRUE(fs::is_directory(reception_ + "ABCDEFGH"));
  // A catalogue name is a fixed field: longer text and a NUL both end it.
  const std::string padded = Receive("ABCDEFGX.EXE", BuildZip({{"B.EXE", "b"}}));
  // The name is cut to 8 characters and the extension to 3: "ABCDEFGXYZ" gives the directory
  // ABCDEFGX, and "EXEQ" counts as EXE.
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, padded, "ABCDEFGXYZ", "EXEQ"), 0);
  const std::string nul = Receive("AB.EXE", BuildZip({{"C.EXE", "c"}}));
  // The explicit length of 8 keeps the NUL and the letters after it in the view. The directory
  // must be AB, so reading stops at the NUL.
  EXPECT_EQ(
      PostProcessReceivedFile(manager_, settings_, nul, std::string_view("AB\0CDEFG", 8), "EXE"),
      0);
  // sent_ is not cleared between the three calls, so it holds one command for each, in call order.
  EXPECT_EQ(sent_, Items({reception_ + "ABCDEFGH/A.EXE", reception_ + "ABCDEFGX/B.EXE",
                          reception_ + "AB/C.EXE"}));
}

TEST_F(PostProcessTest, ExistingExtractionDirectoryIsFine) {
  fs::create_directory(reception_ + "GAME");
  const std::string path = Receive("GAME.EXE", BuildZip({{"GAME.EXE", "g"}}));
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "GAME", "EXE"), 0);
  // Unpacking again over the first result succeeds and sends the same item a second time; repeats
  // are not filtered out.
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "GAME", "EXE"), 0);
  EXPECT_EQ(sent_, Items({reception_ + "GAME/GAME.EXE", reception_ + "GAME/GAME.EXE"}));
}

// Bytes received as GAME.EXE that can't be unpacked. The label becomes the test's name.
struct FailureCase {
  const char* label;
  std::string bytes;
};

class UnpackFailureTest : public PostProcessTest,
                          public ::testing::WithParamInterface<FailureCase> {};

// Return value, commands, working directory and disk are all checked, because a failure may come
// after part of the work is done.
TEST_P(UnpackFailureTest, GivesMinusOneAndAddsNothing) {
  const std::string path = Receive("GAME.EXE", GetParam().bytes);
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "GAME", "EXE"), -1);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(fs::current_path(), root_ / "work");
  // In the two cases with a bad path, OK.EXE comes first in the archive and is harmless, yet no
  // extraction directory may remain.
  EXPECT_FALSE(fs::exists(reception_ + "GAME"));
  // From RECU/GAME, the entry "../evil.txt" would land here.
  EXPECT_FALSE(fs::exists(reception_ + "evil.txt"));
  EXPECT_FALSE(fs::exists("/tmp/talvoret-post-evil.txt"));
}

// RealProgram passes its header with a length of 8 because it contains NULs, then adds 4000 filler
// bytes. It starts like a program but holds no archive.
INSTANTIATE_TEST_SUITE_P(
    Archives, UnpackFailureTest,
    ::testing::Values(
        FailureCase{"RealProgram", std::string("MZ\x90\0\3\0\0\0", 8) + std::string(4000, 'c')},
        FailureCase{"Empty", ""},
        FailureCase{"EscapingEntry", BuildZip({{"OK.EXE", "ok"}, {"../evil.txt", "evil"}})},
        FailureCase{"AbsoluteEntry",
                    BuildZip({{"OK.EXE", "ok"}, {"/tmp/talvoret-post-evil.txt", "evil"}})}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PostProcessTest, UnusableExtractionDirectoryGivesMinusOne) {
  const std::string path = Receive("GAME.EXE", BuildZip({{"GAME.EXE", "g"}}));
  // A plain file already has the name of the extraction directory, so that directory can't be
  // made.
  std::ofstream(reception_ + "GAME") << "a file in the way";
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "GAME", "EXE"), -1);
  // The name ".." would mean the parent of the reception directory, so it is refused rather than
  // rewritten.
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "..", "EXE"), -1);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(fs::current_path(), root_ / "work");
}

TEST_F(PostProcessTest, NamesCannotLeaveTheReceptionDirectory) {
  const std::string path = Receive("GAME.EXE", BuildZip({{"GAME.EXE", "g"}}));
  // The slash becomes an underscore, which turns "../GAME" into the single name ".._GAME". At 7
  // characters it is within the limit of 8.
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "../GAME", "EXE"), 0);
  EXPECT_TRUE(fs::is_directory(reception_ + ".._GAME"));
  EXPECT_FALSE(fs::exists(root_ / "GAME"));
}

// Thousands of programs in one archive would make thousands of menu
// entries: the first ones go to the group, the others are reported.
TEST_F(PostProcessTest, ItemsOneArchiveAddsAreCappedAndTheRestReported) {
  std::vector<Member> members;
  // The zero-padded numbers make name order equal to numeric order, so P00 to P31 are the first 32
  // and P32 to P39 the 8 left over.
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%02d.EXE", i);
    members.push_back({name, "p"});
  }
  const std::string path = Receive("MANY.EXE", BuildZip(members));
  testing::FakeUi ui;
  PostProcessOptions options;
  // The options hold only a pointer to the UI, so it has to outlive the call. Messages are
  // collected there for the checks below.
  options.ui = &ui;
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "MANY", "EXE", options), 0);
  ASSERT_EQ(sent_.size(), kMaxGroupItemsPerArchive);
  EXPECT_EQ(sent_.front(), Items({reception_ + "MANY/P00.EXE"})[0]);
  EXPECT_EQ(sent_.back(), Items({reception_ + "MANY/P31.EXE"})[0]);
  // The cap applies to group entries, not to unpacking: the last file is on disk although it has
  // no entry.
  EXPECT_TRUE(fs::exists(reception_ + "MANY/P39.EXE"));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("40 fichiers"), std::string::npos) << ui.messages[0].text;
  EXPECT_NE(ui.messages[0].text.find("les 8 autres"), std::string::npos) << ui.messages[0].text;
  EXPECT_EQ(ui.messages[0].icon, platform::Icon::Information);
}

// An archive that expands beyond the free space of its disk is not
// unpacked at all: nothing added, no directory left, -1.
TEST_F(PostProcessTest, ExtractionLargerThanTheFreeSpaceIsRefused) {
  // The two members expand to 5001 bytes in all, 5000 for BIG.EXE and 1 for A.TXT.
  const std::string path =
      Receive("BIG.EXE", BuildZip({{"BIG.EXE", std::string(5000, 'b')}, {"A.TXT", "a"}}));
  testing::FakeUi ui;
  PostProcessOptions options;
  options.ui = &ui;
  // Both values are below the 5000 bytes of BIG.EXE alone; 4999 misses by a single byte.
  for (uint64_t free : {uint64_t{1000}, uint64_t{4999}}) {
    // Replaces the query of the real disk, so the result doesn't depend on the machine that runs
    // the test.
    options.freeSpace = [free](const std::string&) { return std::optional<uint64_t>(free); };
    EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "BIG", "EXE", options), -1)
        << free;
    EXPECT_TRUE(sent_.empty());
    EXPECT_FALSE(fs::exists(reception_ + "BIG"));
    EXPECT_EQ(fs::current_path(), root_ / "work");
  }
  // One message for each refused attempt.
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_NE(ui.messages[0].text.find("Pas assez de place"), std::string::npos)
      << ui.messages[0].text;
  // 6000 bytes are enough for 5001, so the same archive now unpacks. The earlier refusals left
  // nothing that blocks it.
  options.freeSpace = [](const std::string&) { return std::optional<uint64_t>(6000); };
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "BIG", "EXE", options), 0);
  EXPECT_EQ(ReadFile(reception_ + "BIG/BIG.EXE").size(), 5000u);
}

// RECU/NAME put there as a link would take the files wherever it points.
TEST_F(PostProcessTest, ExtractionDirectoryThatIsALinkIsRefused) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, reception_ + "GAME");
  const std::string path = Receive("GAME.EXE", BuildZip({{"GAME.EXE", "g"}}));
  testing::FakeUi ui;
  PostProcessOptions options;
  options.ui = &ui;
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "GAME", "EXE", options), -1);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // The link itself must survive as well: cleaning up after the refusal must not remove what was
  // there before the call.
  EXPECT_TRUE(fs::is_symlink(reception_ + "GAME"));
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(fs::current_path(), root_ / "work");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("lien symbolique"), std::string::npos);

  // A link to a file is no directory either.
  fs::remove(reception_ + "GAME");
  // This link leads to the received archive itself, an existing regular file.
  fs::create_symlink(path, reception_ + "GAME");
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "GAME", "EXE"), -1);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(PostProcessTest, CommandTextQuotesPathsTheLanguageWouldCut) {
  // A path with nothing special in it goes in without quotes.
  EXPECT_EQ(GroupCommandText("/r/GAME/GAME.EXE"),
            "[CreateGroup(\"Talvoret Windows\")][AddItem(/r/GAME/GAME.EXE)]");
  // The comma would separate arguments, so the path is quoted, and each quote inside it is
  // doubled: "1" becomes ""1"".
  EXPECT_EQ(GroupCommandText("/r/A,B \"1\".EXE"),
            "[CreateGroup(\"Talvoret Windows\")][AddItem(\"/r/A,B \"\"1\"\".EXE\")]");
  // Every path comes back whole from the parser, spaces at either end too.
  for (const std::string path : {"/r/GAME/GAME.EXE", "/r/A,B \"1\".EXE", "/r/x)]y", " /r/a",
                                 "/r/a ", "/r/a\t", "\n/r/a", "/r/a\r"}) {
    // Parsing the generated text gives two commands, CreateGroup at index 0 and AddItem at index
    // 1, whose only argument must equal the path byte for byte.
    const auto commands = platform::ParseGroupCommands(GroupCommandText(path));
    ASSERT_TRUE(commands.has_value()) << path;
    ASSERT_EQ(commands->size(), 2u) << path;
    EXPECT_EQ((*commands)[1].args, std::vector<std::string>{path});
  }
}

TEST_F(PostProcessTest, NoConversationMeansNoEffect) {
  // Undoes the connection made in SetUp. Processing still returns 0, since a missing group is not
  // a failure of the file.
  manager_.Disconnect();
  const std::string path = Receive("README.TXT", "text");
  EXPECT_EQ(PostProcessReceivedFile(manager_, settings_, path, "README", "TXT"), 0);
  EXPECT_TRUE(sent_.empty());

  // Without menu locations the manager stays unconnected even after a connect call. Adding an item
  // and disconnecting must then do no harm, so both are called with no result to check.
  ProgramManager nowhere(std::optional<platform::MenuLocations>{});
  ConnectProgramManager(nowhere);
  EXPECT_FALSE(nowhere.connected());
  AddGroupItem(nowhere, path);
  DisconnectProgramManager(nowhere);
}

TEST_F(PostProcessTest, ItemsReachTheDesktopMenu) {
  // Both locations lie under the test's own root, so the user's real menu is not touched.
  const platform::MenuLocations locations{(root_ / "config").string(), (root_ / "data").string()};
  ProgramManager desktop(locations);
  ConnectProgramManager(desktop);
  // A space, parentheses and a comma all have meaning in the command language or in an Exec line,
  // so these names test the quoting all the way to the desktop files.
  const std::string path = Receive(
      "MY GAME.EXE", BuildZip({{"RUN ME.EXE", "r"}, {"SETUP(2).EXE", "s"}, {"A,B.EXE", "a"}}));
  EXPECT_EQ(PostProcessReceivedFile(desktop, settings_, path, "MY GAME", "EXE"), 0);
  DisconnectProgramManager(desktop);

  EXPECT_TRUE(fs::exists(root_ / "config/menus/applications-merged/talvoret-windows.menu"));
  EXPECT_TRUE(fs::exists(root_ / "data/desktop-directories/talvoret-windows.directory"));
  std::vector<std::string> execs;
  for (const auto& entry : fs::directory_iterator(root_ / "data/applications")) {
    const std::string text = ReadFile(entry.path());
    // The leading newline ties the match to the start of a line, so "Exec=" inside another key,
    // such as TryExec, is not taken.
    const size_t at = text.find("\nExec=");
    ASSERT_NE(at, std::string::npos);
    // "\nExec=" is 6 characters long, so the value starts at at + 6. The search for its end starts
    // at at + 1 to step over the newline that was just matched.
    execs.push_back(text.substr(at + 6, text.find('\n', at + 1) - at - 6));
  }
  // A directory is listed in no fixed order, so both sides are compared sorted.
  std::sort(execs.begin(), execs.end());
  const std::string game = reception_ + "MY GAME/";
  EXPECT_EQ(execs, (std::vector<std::string>{"xdg-open \"" + game + "A,B.EXE\"",
                                             "xdg-open \"" + game + "RUN ME.EXE\"",
                                             "xdg-open \"" + game + "SETUP(2).EXE\""}));
}

}  // namespace
}  // namespace talvoret::download
