// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/normalize_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell_fakes.h"

namespace talvoret {
namespace {

namespace fs = std::filesystem;
using shell::NormalizeDirectory;
using shell::PathContext;

// Runs NormalizeDirectory against real directories and compares both the rewritten string and the
// disk with what is expected. SetUp places the current and home directories inside one scratch
// directory, so relative and "~" inputs land there. The tests pass values through Normalized,
// which reads the context at the time of the call, so a test may change the context first. The
// last test needs no fixture and checks how a PathContext is built from an environment.
class NormalizeDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "home");
    context.currentDirectory = dir.path();
    context.homeDirectory = dir / "home";
  }

  // NormalizeDirectory edits its argument in place; taking the value by copy leaves the case
  // tables unchanged for their failure messages.
  std::string Normalized(std::string value) {
    NormalizeDirectory(value, context);
    return value;
  }

  // A file that cannot be opened yields an empty string, so a deleted file fails the comparison
  // with its old text.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::TempDir dir;
  PathContext context;
};

TEST_F(NormalizeDirectoryTest, ResolvesAndCreates) {
  struct Case {
    std::string value;
    std::string expected;  // relative to the scratch directory
  };
  const Case cases[] = {
      {"BANQUES", "BANQUES/"},                         // relative: under the current directory
      {"RECU/", "RECU/"},        {"a/b/c", "a/b/c/"},  // every missing level
      {"~/recu", "home/recu/"},                        // the home directory
      {"~/", "home/"},           {"~", "home/"},
      {"~other/x", "~other/x/"},                           // only "~/" is the home directory
      {dir / "abs", "abs/"},                               // absolute
      {dir / "abs2/", "abs2/"},  {dir / "x//y", "x//y/"},  // doubled slashes are left alone
  };
  // The cases share one scratch directory, and "~/" meets a home that SetUp already made, so
  // existing levels are covered as well as new ones.
  for (const Case& c : cases) {
    std::string result = Normalized(c.value);
    EXPECT_EQ(result, dir / c.expected) << "value: " << c.value;
    EXPECT_TRUE(fs::is_directory(result)) << result;
    // The result ends in a slash, so appending the name gives an entry inside the directory.
    EXPECT_FALSE(fs::exists(result + "TMP")) << "probe file left in " << result;
  }
}

TEST_F(NormalizeDirectoryTest, EmptyIsTheRoot) { EXPECT_EQ(Normalized(""), "/"); }

TEST_F(NormalizeDirectoryTest, CurrentDirectoryWithTrailingSlash) {
  // The join must not add a second slash here.
  context.currentDirectory = dir.path() + "/";
  EXPECT_EQ(Normalized("sub"), dir / "sub/");
}

TEST_F(NormalizeDirectoryTest, LevelThatCannotBeCreatedFallsBackToTheDeepestLevel) {
  std::ofstream(dir / "plain") << "a regular file";
  fs::create_directories(dir / "deep/er");
  std::ofstream(dir / "deep/er/plain") << "x";
  struct Case {
    std::string value;
    std::string expected;  // relative to the scratch directory
  };
  const Case cases[] = {
      {"plain/sub", ""},                                  // under a regular file
      {"plain", ""},                                      // the file itself
      {"deep/er/plain/x/y", "deep/er/"},                  // levels above it exist
      {"deep/" + std::string(300, 'n') + "/x", "deep/"},  // a name too long
  };
  // In "deep/er/plain/x/y" the walk passes deep and er, meets a regular file at plain, and the
  // result is "deep/er/" with the rest dropped.
  for (const Case& c : cases) {
    EXPECT_EQ(Normalized(c.value), dir / c.expected) << "value: " << c.value;
  }
  EXPECT_EQ(Contents(dir / "plain"), "a regular file");
}

TEST_F(NormalizeDirectoryTest, AUserFileNamedTmpIsLeftAlone) {
  // These files exist before the call under the probe's name, so a probe that overwrote or removed
  // them would lose the user's text.
  std::ofstream(dir / "TMP") << "mine";
  fs::create_directory(dir / "x");
  std::ofstream(dir / "x/TMP") << "also mine";

  EXPECT_EQ(Normalized(dir.path()), dir.path() + "/");
  EXPECT_EQ(Contents(dir / "TMP"), "mine");

  // The same at a level on the way to a missing directory.
  EXPECT_EQ(Normalized("x/y/z"), dir / "x/y/z/");
  EXPECT_TRUE(fs::is_directory(dir / "x/y/z"));
  EXPECT_EQ(Contents(dir / "x/TMP"), "also mine");
}

TEST_F(NormalizeDirectoryTest, LongPathsAreNotCut) {
  std::string relative;
  for (int level = 0; level < 60; ++level) relative += "level" + std::to_string(level) + "/";
  // Ten levels of 7 characters and fifty of 8 make 470.
  ASSERT_GT(relative.size(), 400u);
  std::string result = Normalized(relative);
  EXPECT_EQ(result, dir / relative);
  EXPECT_TRUE(fs::is_directory(result));
  // A long current directory works the same.
  context.currentDirectory = result;
  EXPECT_EQ(Normalized("more"), result + "more/");
  EXPECT_TRUE(fs::is_directory(result + "more"));
}

TEST(PathContextTest, TheProcessEnvironmentGivesAbsolutePaths) {
  PathContext context = PathContext::From(platform::Environment::FromProcess());
  // This has to stop the test on failure, because front() on an empty string is undefined.
  ASSERT_FALSE(context.currentDirectory.empty());
  EXPECT_EQ(context.currentDirectory.front(), '/');
  ASSERT_FALSE(context.homeDirectory.empty());
  EXPECT_EQ(context.homeDirectory.front(), '/');
  // What is not known resolves against the root.
  context = PathContext::From(platform::Environment{});
  EXPECT_EQ(context.currentDirectory, "/");
  EXPECT_EQ(context.homeDirectory, "/");
}

}  // namespace
}  // namespace talvoret
