// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/data_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace talvoret::app {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so comparing the result with non-empty
// text also checks that the file exists.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing parent directories and replaces an existing file. The temporary stream closes at
// the end of its statement, so the text is written out before the caller goes on.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Each test gets its own tree: an installation with three shipped files, one of them in a
// subdirectory, and empty home and work directories.
class DataDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Write(dir_ / "usr/share/talvoret/TALVORET.SRV", "shipped services");
    Write(dir_ / "usr/share/talvoret/TALVORET.MOD", "shipped modems");
    Write(dir_ / "usr/share/talvoret/TALVORET.BNK/MIRVO.BNK", "shipped bank");
    // Made without .local, so a test can tell from its presence whether the user's directory was
    // touched.
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "work");
  }
  // The values go in by position, so their order must match the struct's fields. The empty first
  // one means that no directory was asked for.
  DataDirectoryPlaces Places() {
    return {"", dir_ / "work", dir_ / "home/.local/share/talvoret", dir_ / "usr/share/talvoret"};
  }
  testing::TempDir dir_;
};

TEST_F(DataDirectoryTest, ExplicitDirectoryWins) {
  DataDirectoryPlaces places = Places();
  // A relative directory is taken from the current directory given in places, not from that of the
  // test process.
  places.explicitDirectory = "data";
  EXPECT_EQ(ChooseDataDirectory(places), dir_ / "work/data");
  places.explicitDirectory = "/srv/minitel";
  EXPECT_EQ(ChooseDataDirectory(places), "/srv/minitel");
  EXPECT_FALSE(fs::exists(dir_ / "home/.local"));
}

TEST_F(DataDirectoryTest, ACurrentDirectoryWithListsIsTheDataDirectory) {
  for (const char* name : {"TALVORET.SRV", "talvoret.srv", "TALVORET.MOD", "talvoret.mod"}) {
    // Emptied each round, so that the one name under test decides the result.
    fs::remove_all(dir_ / "work");
    // The slash after work is needed: / binds tighter than +, so the name is appended as plain
    // text.
    Write(dir_ / "work/" + name, "lists");
    EXPECT_EQ(ChooseDataDirectory(Places()), dir_ / "work") << name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "home/.local"));
}

TEST_F(DataDirectoryTest, OtherwiseTheUsersDataDirectoryIsSeededOnce) {
  const std::string user = dir_ / "home/.local/share/talvoret";
  EXPECT_EQ(ChooseDataDirectory(Places()), user);
  EXPECT_EQ(Read(user + "/TALVORET.SRV"), "shipped services");
  EXPECT_EQ(Read(user + "/TALVORET.MOD"), "shipped modems");
  EXPECT_EQ(Read(user + "/TALVORET.BNK/MIRVO.BNK"), "shipped bank");

  // What the user changed is never written over; what went missing comes back.
  Write(user + "/TALVORET.SRV", "my services");
  Write(user + "/TALVORET.BNK/MIRVO.BNK", "my bank");
  fs::remove(user + "/TALVORET.MOD");
  EXPECT_EQ(ChooseDataDirectory(Places()), user);
  EXPECT_EQ(Read(user + "/TALVORET.SRV"), "my services");
  EXPECT_EQ(Read(user + "/TALVORET.BNK/MIRVO.BNK"), "my bank");
  EXPECT_EQ(Read(user + "/TALVORET.MOD"), "shipped modems");
}

TEST_F(DataDirectoryTest, WithoutAnInstallationOrAUserDirectory) {
  DataDirectoryPlaces places = Places();
  // With nothing to copy from, the user's directory is still created, but stays empty.
  places.sharedDirectory.clear();
  EXPECT_EQ(ChooseDataDirectory(places), places.userDirectory);
  EXPECT_TRUE(fs::is_directory(places.userDirectory));
  EXPECT_FALSE(fs::exists(places.userDirectory + "/TALVORET.SRV"));
  // The last resort is the current directory, even though it holds no lists.
  places.userDirectory.clear();
  EXPECT_EQ(ChooseDataDirectory(places), dir_ / "work");
}

TEST(DataDirectoryPlacesTest, FollowTheBaseDirectoryRulesAndTheInstallationPrefix) {
  EXPECT_EQ(UserDataDirectory("/x/data", "/home/u"), "/x/data/talvoret");
  // A relative first argument counts as unset, just like null. Without a home either, the result
  // is empty, which ChooseDataDirectory takes as no user directory.
  EXPECT_EQ(UserDataDirectory("relative", "/home/u"), "/home/u/.local/share/talvoret");
  EXPECT_EQ(UserDataDirectory(nullptr, "/home/u"), "/home/u/.local/share/talvoret");
  EXPECT_EQ(UserDataDirectory(nullptr, ""), "");

  testing::TempDir dir;
  fs::create_directories(dir / "usr/share/talvoret");
  // The program file itself need not exist; usr/bin/talvoret leads to usr/share/talvoret, which
  // does. No such directory goes with build/talvoret, hence the empty result.
  EXPECT_EQ(SharedDataDirectory(dir / "usr/bin/talvoret"), dir / "usr/share/talvoret");
  EXPECT_EQ(SharedDataDirectory(dir / "build/talvoret"), "");
}

}  // namespace
}  // namespace talvoret::app
