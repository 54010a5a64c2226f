// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/program_group.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace talvoret::platform {
namespace {

namespace fs = std::filesystem;

// Checks how bracketed group commands are parsed and how they end up as menu, directory and
// desktop entry files. The parser tests compare command lists in memory, while the ProgramGroups
// tests run commands against a temporary directory and read the resulting files back from disk.
// That directory and the locations under it are shared through the fixture, and each test builds
// its own ProgramGroups on them. A group has to be created before an item is added, because the
// object remembers the current group between calls.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A directory that was never created counts as empty, so a test can demand no files without caring
// whether the directory exists. The names are sorted because directory_iterator gives them in no
// fixed order.
std::vector<std::string> FilesIn(const fs::path& directory) {
  std::vector<std::string> names;
  if (!fs::exists(directory)) return names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The value of one key of a desktop entry.
std::string Key(const std::string& entry, const std::string& key) {
  // The leading line end ties the key to the start of a line, so "Name" does not match inside
  // "GenericName=". A key on the very first line would not be found, which is fine as the group
  // header stands there.
  const std::string prefix = "\n" + key + "=";
  const size_t at = entry.find(prefix);
  if (at == std::string::npos) return "<missing>";
  const size_t start = at + prefix.size();
  // On a last line without a line end, npos - start is still larger than what remains, and substr
  // stops at the end of the text.
  return entry.substr(start, entry.find('\n', start) - start);
}

struct ParseCase {
  // Becomes part of the test's name, so gtest needs it to be unique and made of letters, digits or
  // underscores.
  const char* label;
  std::string text;
  // No value means the text must be rejected. An empty list is different: the text is accepted and
  // holds no commands.
  std::optional<std::vector<GroupCommand>> expected;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, Commands) {
  const ParseCase& c = GetParam();
  const auto parsed = ParseGroupCommands(c.text);
  // Fatal, because the comparison below dereferences both optionals once parsed has a value.
  ASSERT_EQ(parsed.has_value(), c.expected.has_value());
  if (parsed) {
    EXPECT_EQ(*parsed, *c.expected);
  }
}

using Commands = std::vector<GroupCommand>;

// The first text carries a trailing NUL as part of the string, and it must be accepted. Inside
// quotes, commas, parentheses and brackets are plain characters and a doubled quote stands for
// one, so ""C"" gives "C". Without quotes, a path may still hold a balanced pair of parentheses,
// as in SETUP(1).EXE. One malformed command makes the whole text fail.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTest,
    ::testing::Values(
        ParseCase{
            "GroupCommand",
            std::string("[CreateGroup(\"Talvoret Windows\")][AddItem(/r/GAME/GAME.EXE)]") + '\0',
            Commands{{"CreateGroup", {"Talvoret Windows"}}, {"AddItem", {"/r/GAME/GAME.EXE"}}}},
        ParseCase{"SpacesAndArguments", " [ AddItem ( /a/B.EXE , \"Title, with comma\" ) ] ",
                  Commands{{"AddItem", {"/a/B.EXE", "Title, with comma"}}}},
        ParseCase{"ParenthesesInAnUnquotedPath", "[AddItem(/r/SETUP(1).EXE)]",
                  Commands{{"AddItem", {"/r/SETUP(1).EXE"}}}},
        ParseCase{"QuotedSpecials", "[AddItem(\"/r/A,B)] \"\"C\"\".EXE\")]",
                  Commands{{"AddItem", {"/r/A,B)] \"C\".EXE"}}}},
        ParseCase{"NoArguments", "[ShowGroup()][Exit]", Commands{{"ShowGroup", {}}, {"Exit", {}}}},
        ParseCase{"Empty", "", Commands{}},
        ParseCase{"MissingBracket", "[CreateGroup(\"X\")", std::nullopt},
        ParseCase{"UnclosedQuote", "[CreateGroup(\"X)]", std::nullopt},
        ParseCase{"TextOutsideCommands", "CreateGroup(X)", std::nullopt},
        ParseCase{"NoName", "[(X)]", std::nullopt},
        ParseCase{"GarbageAfterQuote", "[AddItem(\"/a\" junk)]", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ExecQuotingTest, FollowsTheDesktopEntryRules) {
  EXPECT_EQ(QuoteExecArgument("/r/GAME.EXE"), "\"/r/GAME.EXE\"");
  // A quote, dollar, backtick or backslash gets one backslash in front, and a percent sign is
  // doubled because a single one starts a field code in Exec.
  EXPECT_EQ(QuoteExecArgument("/r/a b\"$`\\%.txt"), "\"/r/a b\\\"\\$\\`\\\\%%.txt\"");
  // The value level doubles backslashes again.
  EXPECT_EQ(EscapeDesktopString("a\\b\tc"), "a\\\\b\\tc");
  // Blanks after the equals sign are ignored when a desktop entry is read, so a leading space
  // survives only as \s.
  EXPECT_EQ(EscapeDesktopString(" lead"), "\\slead");
}

class ProgramGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/talvoret-menu-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    locations_ = {(root_ / "config").string(), (root_ / "data").string()};
  }
  void TearDown() override {
    // The error_code form keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path applications() const { return root_ / "data/applications"; }

  fs::path root_;
  MenuLocations locations_;
};

TEST_F(ProgramGroupsTest, GroupCommandBecomesMenuFiles) {
  ProgramGroups groups(locations_);
  ASSERT_TRUE(groups.Execute("[CreateGroup(\"Talvoret Windows\")][AddItem(/r/GAME/GAME.EXE)]"));
  EXPECT_EQ(groups.currentGroup(), "Talvoret Windows");

  const std::string menu =
      ReadFile(root_ / "config/menus/applications-merged/talvoret-windows.menu");
  EXPECT_NE(menu.find("<Name>Applications</Name>"), std::string::npos);
  EXPECT_NE(menu.find("<Name>Talvoret Windows</Name>"), std::string::npos);
  EXPECT_NE(menu.find("<Directory>talvoret-windows.directory</Directory>"), std::string::npos);
  // The menu selects its items by this category, so it has to equal the one in the item's
  // Categories key, checked at the end.
  EXPECT_NE(menu.find("<Category>X-talvoret-windows</Category>"), std::string::npos);

  const std::string directory =
      ReadFile(root_ / "data/desktop-directories/talvoret-windows.directory");
  EXPECT_EQ(Key(directory, "Type"), "Directory");
  EXPECT_EQ(Key(directory, "Name"), "Talvoret Windows");

  const auto entries = FilesIn(applications());
  ASSERT_EQ(entries.size(), 1u);
  // The file name follows from the group and the item's path alone, so DesktopFilePath can name
  // the file after the fact.
  EXPECT_EQ(applications() / entries[0],
            fs::path(groups.DesktopFilePath("Talvoret Windows", "/r/GAME/GAME.EXE")));
  const std::string entry = ReadFile(applications() / entries[0]);
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_EQ(Key(entry, "Type"), "Application");
  // AddItem got no title here, so the last component of the path serves as the name.
  EXPECT_EQ(Key(entry, "Name"), "GAME.EXE");
  EXPECT_EQ(Key(entry, "Exec"), "xdg-open \"/r/GAME/GAME.EXE\"");
  EXPECT_EQ(Key(entry, "Categories"), "Utility;X-talvoret-windows;");
}

TEST_F(ProgramGroupsTest, OnlyARunGroupStartsItsItemInTheItemsDirectory) {
  // Open hands the path to xdg-open and sets no working directory. Run starts the path itself and
  // sets Path to the directory that holds it.
  for (const ItemAction action : {ItemAction::Open, ItemAction::Run}) {
    ProgramGroups groups(locations_, action);
    ASSERT_TRUE(
        groups.Execute("[CreateGroup(\"G\")][AddItem(\"/home/u/TALVORET/talvoret\",\"T\")]"));
    const std::string entry = ReadFile(groups.DesktopFilePath("G", "/home/u/TALVORET/talvoret"));
    if (action == ItemAction::Run) {
      EXPECT_EQ(Key(entry, "Exec"), "\"/home/u/TALVORET/talvoret\"");
      EXPECT_EQ(Key(entry, "Path"), "/home/u/TALVORET");
    } else {
      EXPECT_EQ(Key(entry, "Exec"), "xdg-open \"/home/u/TALVORET/talvoret\"");
      EXPECT_EQ(Key(entry, "Path"), "<missing>");
    }
  }
}

TEST_F(ProgramGroupsTest, RepeatedCommandsDoNotDuplicate) {
  ProgramGroups groups(locations_);
  const std::string command = "[CreateGroup(\"Talvoret Windows\")][AddItem(/r/A.EXE)]";
  ASSERT_TRUE(groups.Execute(command));
  ASSERT_TRUE(groups.Execute(command));
  ASSERT_TRUE(groups.Execute("[CreateGroup(\"Talvoret Windows\")][AddItem(/r/B.EXE)]"));
  // Three runs name two different items in one group: A.EXE is written over itself, and the menu
  // and directory files are reused.
  EXPECT_EQ(FilesIn(applications()).size(), 2u);
  EXPECT_EQ(FilesIn(root_ / "config/menus/applications-merged").size(), 1u);
  EXPECT_EQ(FilesIn(root_ / "data/desktop-directories").size(), 1u);
}

TEST_F(ProgramGroupsTest, AwkwardPathsAreQuotedForTheLauncher) {
  ProgramGroups groups(locations_);
  ASSERT_TRUE(groups.CreateGroup("Talvoret Windows"));
  const std::string path = "/r/My Games/$HOME `x` \"q\" 100%\\.EXE";
  // In the command text the quotes around q are doubled, so that they do not end the argument.
  ASSERT_TRUE(groups.Execute("[AddItem(\"" +
                             std::string("/r/My Games/$HOME `x` \"\"q\"\" 100%\\.EXE") + "\")]"));
  const std::string entry = ReadFile(groups.DesktopFilePath("Talvoret Windows", path));
  // Two levels of escaping apply in turn. A dollar becomes \$ as an argument and \\$ as a value;
  // the single backslash before .EXE becomes two and then four. The C++ literal doubles each of
  // them once more.
  EXPECT_EQ(Key(entry, "Exec"),
            "xdg-open \"/r/My Games/\\\\$HOME \\\\`x\\\\` \\\\\"q\\\\\" 100%%\\\\\\\\.EXE\"");
}

TEST_F(ProgramGroupsTest, FailuresLeaveNoEntry) {
  ProgramGroups groups(locations_);
  // No group selected yet, then paths that cannot be an item.
  EXPECT_FALSE(groups.Execute("[AddItem(/r/A.EXE)]"));
  ASSERT_TRUE(groups.CreateGroup("Talvoret Windows"));
  EXPECT_FALSE(groups.AddItem("relative/A.EXE"));
  // Desktop entries are read line by line, so a path with a line end is refused; the next one is
  // refused because its bytes are not valid UTF-8.
  EXPECT_FALSE(groups.AddItem("/r/line\nbreak.EXE"));
  EXPECT_FALSE(groups.AddItem("/r/\xFF\xFE.EXE"));
  EXPECT_FALSE(groups.Execute("[DeleteGroup(\"Talvoret Windows\")]"));
  EXPECT_FALSE(groups.Execute("[CreateGroup()]"));
  EXPECT_FALSE(groups.Execute("[CreateGroup(\"Talvoret Windows\")"));
  EXPECT_TRUE(FilesIn(applications()).empty());

  // A data directory under a regular file cannot be created.
  std::ofstream(root_ / "file") << "x";
  ProgramGroups blocked({(root_ / "file/config").string(), (root_ / "file/data").string()});
  EXPECT_FALSE(blocked.Execute("[CreateGroup(\"Talvoret Windows\")][AddItem(/r/A.EXE)]"));
}

TEST_F(ProgramGroupsTest, GroupNamesAreEscapedInTheMenu) {
  ProgramGroups groups(locations_);
  ASSERT_TRUE(groups.CreateGroup("Jeux & <Outils>"));
  const std::string menu = ReadFile(groups.MenuFilePath("Jeux & <Outils>"));
  EXPECT_NE(menu.find("<Name>Jeux &amp; &lt;Outils&gt;</Name>"), std::string::npos);
  // Each run of other characters, such as " & <", shrinks to one hyphen and none is left at the
  // end. The name gains a talvoret- prefix here, while "Talvoret Windows" above does not get it
  // twice.
  EXPECT_EQ(fs::path(groups.MenuFilePath("Jeux & <Outils>")).filename(),
            "talvoret-jeux-outils.menu");
}

TEST(MenuLocationsTest, FollowTheUsersBaseDirectories) {
  Environment environment;
  environment.home = "/home/u";
  // Differs from the usual .config under home, which shows that the variable wins over the
  // default.
  environment.configHome = "/c";
  environment.dataHome = "/home/u/.local/share";
  const std::optional<MenuLocations> locations = MenuLocationsFor(environment);
  ASSERT_TRUE(locations);
  EXPECT_EQ(locations->configHome, "/c");
  EXPECT_EQ(locations->dataHome, "/home/u/.local/share");
  // Without a home there is no place for them.
  EXPECT_FALSE(MenuLocationsFor(Environment{}));
}

}  // namespace
}  // namespace talvoret::platform
