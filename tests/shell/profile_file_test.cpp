// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/profile_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "shell_fakes.h"

namespace talvoret {
namespace {

using platform::ProfileFile;
using platform::ProfileLoad;

// Exercises ProfileFile from parsing through lookup and editing to saving. The read and write
// tests work in memory: Parsed turns a string into a file object, and the getters or Text() show
// the outcome. The ProfileFileSave tests go through a scratch directory, usually as Load,
// SetString, then Save, and use ReadText and WriteText to see the bytes on disk without relying on
// the class under test.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so the text is on file before the
// caller goes on. Existing content is replaced.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

ProfileFile Parsed(std::string_view text) {
  ProfileFile file;
  file.Parse(text);
  return file;
}

TEST(ProfileFileRead, NamesIgnoreCaseAndFirstMatchWins) {
  ProfileFile file = Parsed(
      "; leading comment\n"
      "Orphan=1\n"
      "[ PREFS ] trailing text\n"
      "  tlcbip = 7 \n"
      "TlcBip=8\n"
      "no equals sign here\n"
      ";Tri=2\n"
      "=5\n"
      "[Comm]\n"
      "Port=3\n"
      "[prefs]\n"
      "Unit=4\n");
  // Blanks inside the brackets and around the key are ignored, as is the text after the bracket.
  // Both spellings of the key match, and the earlier line supplies 7 rather than 8.
  EXPECT_EQ(file.GetInt("Prefs", "TLCBIP", 99), 7);
  // A second section of the same name is hidden by the first.
  EXPECT_EQ(file.GetInt("Prefs", "Unit", 99), 99);
  EXPECT_EQ(file.GetInt("Prefs", "Tri", 99), 99) << "a comment is not a key";
  EXPECT_EQ(file.GetInt("Prefs", "Orphan", 99), 99) << "keys before any section belong to none";
  EXPECT_EQ(file.GetInt("comm", "port", 99), 3);
  EXPECT_EQ(file.GetInt("Missing", "Port", 99), 99);

  auto entries = file.Entries("PREFS");
  // The repeated key, the comment, the line without an equals sign and the line without a name all
  // stay out of the list. The name keeps the spelling of the file, not that of the request.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "tlcbip");
  EXPECT_EQ(entries[0].second, "7");
}

TEST(ProfileFileRead, IntegersTakeLeadingDigits) {
  struct Case {
    const char* line;  // empty: key absent
    uint16_t expected;
  };
  const Case cases[] = {
      {"", 42},          // missing key: the default
      {"K=", 0},         // present but empty
      {"K=abc", 0},      // no digits
      {"K=12abc", 12},   // leading digits only
      {"K=  17  ", 17},  // blanks around the value are not part of it
      {"K=-5", 0},       // a sign is not a digit
      {"K=+5", 0},
      {"K=0x10", 0},
      {"K=65535", 65535},
      {"K=65536", 0},  // 16 bits wide
      {"K=70000", 4464},
      {"K=99999999999999999999", 65535},  // 10^20 - 1 modulo 65536: no overflow trap
  };
  for (const Case& c : cases) {
    // For the empty case the text is just the section header and a blank line, so the default 42
    // comes back. For 70000 the result wraps: 70000 - 65536 = 4464.
    ProfileFile file = Parsed(std::string("[S]\n") + c.line + "\n");
    EXPECT_EQ(file.GetInt("S", "K", 42), c.expected) << "line: " << c.line;
  }
}

TEST(ProfileFileRead, StringsAreCutToTheBuffer) {
  ProfileFile file = Parsed(
      "[S]\n"
      "Long=abcdefghij\n"
      "Empty=\n"
      "Accents=\xC3\xA9t\xC3\xA9\n"  // "été": 5 bytes
      "CodePage=ab\x82\x82\x82\n"     // an older file's code page 850
      "Spaced=  a b  \n");
  // The size counts a terminator, as for a C buffer: 5 leaves room for 4 bytes, while 1 and 0 both
  // leave room for none.
  EXPECT_EQ(file.GetString("S", "Long", "x", 5), "abcd");
  EXPECT_EQ(file.GetString("S", "Long", "x", 11), "abcdefghij");
  EXPECT_EQ(file.GetString("S", "Long", "x", 1), "");
  EXPECT_EQ(file.GetString("S", "Long", "x", 0), "");
  EXPECT_EQ(file.GetString("S", "Empty", "default", 20), "") << "an empty value is not missing";
  EXPECT_EQ(file.GetString("S", "Absent", "default", 20), "default");
  EXPECT_EQ(file.GetString("S", "Absent", "default", 4), "def") << "the default is cut too";
  EXPECT_EQ(file.GetString("S", "Spaced", "", 20), "a b");
  // Cutting never leaves half a character.
  EXPECT_EQ(file.GetString("S", "Accents", "", 3), "\xC3\xA9");
  EXPECT_EQ(file.GetString("S", "Accents", "", 4), "\xC3\xA9t");
  // Bytes of 0x82 look like UTF-8 continuation bytes but follow no lead byte, so the cut must not
  // strip them back to "ab".
  EXPECT_EQ(file.GetString("S", "CodePage", "", 5), "ab\x82\x82")
      << "code-page bytes are characters of their own, not pieces of one";
  // Room for 4 bytes would take the two-byte accent, the t and half of the next accent; that half
  // is dropped, leaving 3 bytes.
  EXPECT_EQ(file.GetString("S", "Accents", "", 5), "\xC3\xA9t");
  EXPECT_EQ(file.GetString("S", "Accents", "", 6), "\xC3\xA9t\xC3\xA9");

  // The explicit length of 12 is needed because a string built from the bare literal would end at
  // the NUL. The value read stops there too.
  ProfileFile withNul = Parsed(std::string("[S]\nK=ab\0cd\n", 12));
  EXPECT_EQ(withNul.GetString("S", "K", "", 40), "ab");
}

TEST(ProfileFileWrite, ChangesOnlyTheLinesItWrites) {
  const std::string original =
      "; settings\n"
      "[Prefs]\n"
      "  tlcbip = 1\n"
      "Custom=keep me\n"
      "; about the next section\n"
      "\n"
      "[Other]\n"
      "Key=value\n"
      "garbage line\n";
  ProfileFile file = Parsed(original);
  // The whole line is rebuilt, so the indentation and the blanks around the equals sign go, while
  // the key's spelling stays.
  file.SetString("PREFS", "TlcBip", "0");  // existing: in place, with the file's spelling
  // Inserting after Custom, not just before the next header, keeps the comment and blank line
  // together with [Other].
  file.SetString("Prefs", "Tri", "2");     // new: after the last key of the section
  file.SetString("Comm", "Type", "16");    // new section: at the end
  file.SetString("Comm", "Port", "1");
  // The value is cut at the line break; otherwise its second half would be read back as a key of
  // its own, which the Find below rules out.
  file.SetString("Other", "Key", "line\nInjected=1");  // stays on one line
  EXPECT_EQ(file.Text(),
            "; settings\n"
            "[Prefs]\n"
            "tlcbip=0\n"
            "Custom=keep me\n"
            "Tri=2\n"
            "; about the next section\n"
            "\n"
            "[Other]\n"
            "Key=line\n"
            "garbage line\n"
            "\n"
            "[Comm]\n"
            "Type=16\n"
            "Port=1\n");
  EXPECT_FALSE(file.Find("Other", "Injected", nullptr));
}

TEST(ProfileFileWrite, KeepsWindowsLineEndingsAndEndsTheLastLine) {
  ProfileFile file = Parsed("[Prefs]\r\nTri=1\r\n[Comm]\r\nType=16");
  EXPECT_EQ(file.GetInt("Prefs", "Tri", 9), 1);
  // The inserted line takes the CRLF ending in use around it, and the unfinished last line gains
  // one as well.
  file.SetString("Prefs", "Unit", "3");
  EXPECT_EQ(file.Text(), "[Prefs]\r\nTri=1\r\nUnit=3\r\n[Comm]\r\nType=16\r\n");

  // With no existing line to copy an ending from, plain newlines are used, and no blank line
  // precedes the first section.
  ProfileFile empty;
  empty.SetString("Service", "Nom", "MIRVO");
  EXPECT_EQ(empty.Text(), "[Service]\nNom=MIRVO\n");
}

TEST(ProfileFileWrite, MixedLineEndingsSurvive) {
  const std::string original = "[Prefs]\r\nTri=1\nUnit=2\r\n; note\n";
  ProfileFile file = Parsed(original);
  // Each line must keep its own ending; settling on one style for the file would alter lines
  // nobody edited.
  EXPECT_EQ(file.Text(), original);
  EXPECT_EQ(file.GetInt("Prefs", "Tri", 9), 1);
  EXPECT_EQ(file.GetString("Prefs", "Unit", "", 10), "2") << "no CR in the value";
}

// Random files built from the characters that matter to the format: whatever
// they hold, saving what was read changes nothing, and setting a key changes
// that key only.
TEST(ProfileFileWrite, SettingAKeyTouchesNothingElse) {
  // Both cases of S and K are present so that duplicates differing only in case turn up. The NUL
  // is built by count because a literal would give an empty string.
  const std::vector<std::string> pieces = {
      "[",        "]", "=", ";", "\n", "\r\n", " ", "\t",
      "S",        "s", "T", "K", "k",  "L",    "1", std::string(1, '\0'),
      "\xC3\xA9", "x"};
  // No piece contains U, and none contains M below, so choosing them always exercises adding a new
  // section or a new key.
  const std::vector<std::string> sections = {"S", "T", "U"};
  const std::vector<std::string> keys = {"K", "L", "M"};
  // The fixed seed makes every run produce the same texts, so a reported round number can be
  // reproduced.
  std::mt19937 random(20261222);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int length = static_cast<int>(random() % 60);
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    ProfileFile file = Parsed(text);
    ASSERT_EQ(Parsed(file.Text()).Text(), file.Text()) << "round " << round;

    std::map<std::pair<std::string, std::string>, std::string> before;
    for (const auto& section : sections)
      for (const auto& key : keys) {
        // No piece contains "<", so this marker cannot be confused with a stored value, and a key
        // with an empty value stays distinct from a missing one.
        std::string value = "<absent>";
        file.Find(section, key, &value);
        before[{section, key}] = value;
      }
    const std::string& section = sections[random() % sections.size()];
    const std::string& key = keys[random() % keys.size()];
    file.SetString(section, key, "v1");
    // Values are compared after parsing the output again, so an edit that looks right in memory
    // but is written in a form that reads back differently is caught.
    ProfileFile reread = Parsed(file.Text());
    for (const auto& [name, value] : before) {
      std::string now = "<absent>";
      reread.Find(name.first, name.second, &now);
      if (name == std::make_pair(section, key)) {
        EXPECT_EQ(now, "v1") << "round " << round << " text " << ::testing::PrintToString(text);
      } else {
        EXPECT_EQ(now, value) << name.first << "/" << name.second << " round " << round << " text "
                              << ::testing::PrintToString(text);
      }
    }
  }
}

class ProfileFileSave : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string path = dir / "talvoret.ini";

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so the names are sorted to allow comparison with
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ProfileFileSave, ReplacesTheFileByRenaming) {
  WriteText(path, "[Prefs]\nTri=1\n");
  ::chmod(path.c_str(), 0640);
  // A second name for the old file shows that it is replaced, not rewritten.
  std::string oldCopy = dir / "old-link";
  // A hard link shares the file's data. Writing into the existing file would show Tri=2 through
  // both names; a rename leaves the old data under this one.
  ASSERT_EQ(::link(path.c_str(), oldCopy.c_str()), 0);

  ProfileFile file;
  ASSERT_EQ(file.Load(path), ProfileLoad::Read);
  file.SetString("Prefs", "Tri", "2");
  std::string error;
  ASSERT_TRUE(file.Save(path, &error)) << error;

  EXPECT_EQ(ReadText(path), "[Prefs]\nTri=2\n");
  EXPECT_EQ(ReadText(oldCopy), "[Prefs]\nTri=1\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The replacement is a new file, so the 0640 mode has to be carried over to it from the old one.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"old-link", "talvoret.ini"})) << "no temporary left";
}

TEST_F(ProfileFileSave, NewFileIsPrivate) {
  ProfileFile file;
  // A missing file is reported apart from a failed read, and the object can still be filled and
  // saved afterwards.
  EXPECT_EQ(file.Load(path), ProfileLoad::Missing);
  file.SetString("Comm", "Type", "0");
  ASSERT_TRUE(file.Save(path));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ProfileFileSave, FollowsASymbolicLink) {
  std::string target = dir / "real.ini";
  WriteText(target, "[Prefs]\nTri=1\n");
  // The link target is relative and resolves against the link's own directory, not the working
  // directory of the test.
  ASSERT_EQ(::symlink("real.ini", path.c_str()), 0);
  ProfileFile file;
  ASSERT_EQ(file.Load(path), ProfileLoad::Read);
  file.SetString("Prefs", "Tri", "0");
  ASSERT_TRUE(file.Save(path));
  struct stat info {};
  // lstat looks at the link itself, where stat would follow it. Renaming over the link's path
  // would have left a regular file here.
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadText(target), "[Prefs]\nTri=0\n");
}

TEST_F(ProfileFileSave, FailureLeavesEverythingAsItWas) {
  ProfileFile file = Parsed("[Prefs]\nTri=1\n");
  std::string error;
  // The directory does not exist: nothing is written anywhere.
  EXPECT_FALSE(file.Save(dir / "missing/talvoret.ini", &error));
  EXPECT_FALSE(error.empty());
  // A directory in the file's place is neither read nor replaced.
  std::string occupied = dir / "occupied";
  std::filesystem::create_directory(occupied);
  EXPECT_EQ(file.Load(occupied), ProfileLoad::Failed);
  EXPECT_FALSE(file.Save(occupied, &error));
  EXPECT_TRUE(std::filesystem::is_directory(occupied));
  // The listing also shows that neither failed save left a temporary file or created the "missing"
  // directory.
  EXPECT_EQ(Names(), (std::vector<std::string>{"occupied"}));
}

TEST_F(ProfileFileSave, MakeDirectoriesStopsAtARegularFile) {
  std::string error;
  EXPECT_TRUE(platform::MakeDirectories(dir / "a/b/c", &error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  // Directories that already exist count as success, and the error argument may be omitted.
  EXPECT_TRUE(platform::MakeDirectories(dir / "a/b/c"));
  WriteText(dir / "plain", "x");
  EXPECT_FALSE(platform::MakeDirectories(dir / "plain/sub", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace talvoret
