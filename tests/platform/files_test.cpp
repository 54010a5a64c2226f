// Whole-file replacement on real files in a temporary directory: what it
// leaves on success, and that the old file survives every failure.

#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace talvoret::platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
  mode_t ModeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
  }
  // Everything in the directory, so that a temporary file left behind shows.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir.path())) {
      names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  talvoret::testing::TempDir dir;
  std::string target = dir / "LIST.TXT";
};

TEST_F(FilesTest, ReplacesTheContentAndKeepsThePermissions) {
  Write(target, "old");
  ::chmod(target.c_str(), 0640);
  int error = -1;
  ASSERT_TRUE(ReplaceFile(target, "new content", {}, &error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Read(target), "new content");
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(Names(), std::vector<std::string>{"LIST.TXT"});
}

TEST_F(FilesTest, ANewFileGetsTheGivenModeAndForceModeOverridesTheOld) {
  struct Case {
    bool exists;
    bool forceMode;
    mode_t expected;
  };
  for (const Case& c :
       {Case{false, false, 0604}, Case{true, false, 0640}, Case{true, true, 0604}}) {
    fs::remove(target);
    if (c.exists) {
      Write(target, "old");
      ::chmod(target.c_str(), 0640);
    }
    ReplaceOptions options;
    options.newFileMode = 0604;
    options.forceMode = c.forceMode;
    ASSERT_TRUE(ReplaceFile(target, "x", options));
    EXPECT_EQ(ModeOf(target), c.expected) << c.exists << c.forceMode;
  }
}

TEST_F(FilesTest, ALinkIsFollowedOnlyWhenAsked) {
  const std::string real = dir / "real.ini";
  for (bool follow : {true, false}) {
    fs::remove(target);
    Write(real, "old");
    fs::create_symlink(real, target);
    ReplaceOptions options;
    options.followLinks = follow;
    ASSERT_TRUE(ReplaceFile(target, "new", options));
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(fs::is_symlink(target), follow);
    EXPECT_EQ(Read(real), follow ? "new" : "old");
  }
}

// Opening in place through a link: refused, whether the link points at a file
// or at nothing, and nothing is created or changed where it points.
TEST_F(FilesTest, AnOpenInPlaceRefusesALinkWhenAskedAndFollowsItOtherwise) {
  const std::string real = dir / "real.bin";
  struct Case {
    const char* what;
    bool truncated;
    bool targetExists;
  };
  const Case cases[] = {{"append to a file", false, true},
                        {"append to nothing", false, false},
                        {"truncate a file", true, true},
                        {"truncate nothing", true, false}};
  for (const Case& c : cases) {
    for (Links links : {Links::Refuse, Links::Follow}) {
      SCOPED_TRACE(std::string(c.what) + (links == Links::Refuse ? ", refused" : ", followed"));
      fs::remove(target);
      fs::remove(real);
      if (c.targetExists) Write(real, "old");
      fs::create_symlink(real, target);
      FileHandle file;
      errno = 0;
      const bool opened = c.truncated ? file.OpenTruncated(target, 0644, links)
                                      : file.OpenForAppend(target, 0644, links);
      if (links == Links::Refuse) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(errno, ELOOP);
        EXPECT_EQ(fs::exists(real), c.targetExists);
        if (c.targetExists) {
          EXPECT_EQ(Read(real), "old");
        }
      } else {
        ASSERT_TRUE(opened);
        ASSERT_TRUE(file.Write("new", 3));
        file.Close();
        EXPECT_EQ(Read(real), c.truncated || !c.targetExists ? "new" : "oldnew");
      }
      EXPECT_TRUE(fs::is_symlink(target));
      EXPECT_TRUE(IsSymbolicLink(target));
    }
  }
  fs::remove(target);
  Write(target, "plain");
  EXPECT_FALSE(IsSymbolicLink(target));
  EXPECT_FALSE(IsSymbolicLink(dir / "missing"));
}

TEST_F(FilesTest, AnAbandonedReplacementLeavesTheOldFileAndNothingElse) {
  Write(target, "old");
  {
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target));
    ASSERT_TRUE(replacement.Write("half of the n"));
    EXPECT_EQ(Names().size(), 2u);
  }
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"LIST.TXT"});
}

TEST_F(FilesTest, ATargetThatCannotBeReplacedFailsBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::string path;
    int error;
  };
  fs::create_directories(dir / "folder/inside");
  const std::vector<Case> cases = {
      {"a folder", dir / "folder", EISDIR},
      {"a missing directory", dir / "missing/LIST.TXT", ENOENT},
  };
  for (const Case& c : cases) {
    FileReplacement replacement;
    EXPECT_FALSE(replacement.Begin(c.path)) << c.name;
    EXPECT_EQ(replacement.error(), c.error) << c.name;
    EXPECT_FALSE(replacement.Write("x")) << c.name;
    EXPECT_FALSE(replacement.Commit()) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(dir / "folder/inside"));
  EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
}

TEST_F(FilesTest, AFailedRenameLeavesNoTemporaryFile) {
  FileReplacement replacement;
  ASSERT_TRUE(replacement.Begin(target));
  ASSERT_TRUE(replacement.Write("new"));
  // The name is taken by a folder meanwhile.
  fs::create_directories(target + "/inside");
  EXPECT_FALSE(replacement.Commit());
  EXPECT_NE(replacement.error(), 0);
  EXPECT_TRUE(fs::is_directory(target + "/inside"));
  EXPECT_EQ(Names(), std::vector<std::string>{"LIST.TXT"});
}

TEST_F(FilesTest, AFullDiskLeavesTheOldFileIntact) {
  Write(target, "old");
  const std::string big(64 * 1024, 'x');
  // The file size limit holds for the whole process: in a child.
  const auto replaceOnAFullDisk = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = 4096;
    limit.rlim_max = RLIM_INFINITY;
    setrlimit(RLIMIT_FSIZE, &limit);
    int error = 0;
    std::string faults;
    if (ReplaceFile(target, big, {}, &error)) faults += "replaced; ";
    if (error != EFBIG) faults += "errno " + std::to_string(error) + "; ";
    if (Read(target) != "old") faults += "old file changed; ";
    if (Names() != std::vector<std::string>{"LIST.TXT"}) faults += "temporary file left; ";
    std::fputs(faults.c_str(), stderr);
    std::_Exit(faults.empty() ? 0 : 1);
  };
  EXPECT_EXIT(replaceOnAFullDisk(), ::testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(Read(target), "old");
}

TEST_F(FilesTest, ReadWholeFileTellsMissingFromUnreadable) {
  Write(target, std::string(20000, 'a') + "end");
  std::string content = "stale";
  EXPECT_EQ(ReadWholeFile(target, &content), FileRead::Ok);
  EXPECT_EQ(content.size(), 20003u);
  int error = 0;
  EXPECT_EQ(ReadWholeFile(dir / "none", &content, &error), FileRead::Missing);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(ReadWholeFile(dir.path(), &content, &error), FileRead::Failed);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(content, "");
}

}  // namespace
}  // namespace talvoret::platform
