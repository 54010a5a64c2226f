// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file replacement on real files in a temporary directory: what it
// leaves on success, and that the old file survives every failure.

#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/profile_file.h"
#include "platform/secret_store.h"
#include "platform/uucp_lock.h"
#include "support/temp_dir.h"

namespace talvoret::platform {
namespace {

namespace fs = std::filesystem;

// Drives file replacement, in-place opening and whole-file reading against a fresh directory, then
// checks content, mode and directory listing through the fixture's helpers. Tests that need a
// process-wide limit or might block run their body in a child process, which reports faults on
// stderr and through its exit code. The later tests plant FIFOs, devices, hard links and leftover
// temporaries where an ordinary file is expected.
class FilesTest : public ::testing::Test {
 protected:
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened also reads as "", so a test that expects empty content does not
    // by itself prove that the file exists.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
  mode_t ModeOf(const std::string& path) {
    // Zeroed first, so a failed stat yields mode 0, which matches none of the expected modes.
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
    // Directory iteration has no defined order; sorting lets the tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  talvoret::testing::TempDir dir;
  // Initialised from dir, so it has to stay declared after it: members are built in declaration
  // order.
  std::string target = dir / "LIST.TXT";
};

TEST_F(FilesTest, ReplacesTheContentAndKeepsThePermissions) {
  Write(target, "old");
  ::chmod(target.c_str(), 0640);
  // Starts at a value that is not success, so the check for 0 shows that ReplaceFile sets the
  // error on success too.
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
  // With the new-file mode at 0604 and an existing file at 0640, the result names the rule
  // applied: a new file gets 0604, an existing one keeps 0640, and forceMode turns that into 0604.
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
    // Without followLinks the link itself is replaced by a regular file, so the file it pointed to
    // still holds "old". With it, the link survives and the content lands in the real file.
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
      // Removes the link itself, not the file behind it, which is why real is removed separately.
      // Without both, the previous pass would leave a link or content behind.
      fs::remove(target);
      fs::remove(real);
      if (c.targetExists) Write(real, "old");
      fs::create_symlink(real, target);
      FileHandle file;
      // Cleared so that ELOOP below can only come from this open, not from an earlier call.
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
        // Only appending to an existing file keeps the old text: "old" plus "new" gives "oldnew".
        // Truncating, or creating the file through a dangling link, gives "new".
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
    // The inner scope ends the replacement without a Commit; its destructor has to discard the
    // half-written temporary.
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target));
    ASSERT_TRUE(replacement.Write("half of the n"));
    // Two names, the target and the temporary: the new content is gathered in the target's own
    // directory while the old file stays untouched.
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
    // After a failed Begin the object stays unusable: Write and Commit return false too, so a
    // caller that overlooks the first result still replaces nothing.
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
  // Begin succeeded because the name was free then. A file cannot be renamed onto a directory, so
  // the failure appears only here, and Commit must remove its own temporary.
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
    // By default SIGXFSZ would kill the child at the limit. Ignored, it lets the write fail with
    // EFBIG, which the code can handle like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // The 64 KiB content passes this 4096-byte limit, so the write fails partway, with a temporary
    // already on disk.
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
    // _Exit runs no destructors, so the child does not tear down the fixture's directory, which
    // the parent still reads afterwards.
    std::_Exit(faults.empty() ? 0 : 1);
  };
  // The pattern demands empty stderr, so any fault text fails the test and is shown in its
  // message.
  EXPECT_EXIT(replaceOnAFullDisk(), ::testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(Read(target), "old");
}

TEST_F(FilesTest, ReadWholeFileTellsMissingFromUnreadable) {
  Write(target, std::string(20000, 'a') + "end");
  // Seeded so that a read which appended to the string would give 20008 characters instead of
  // 20003.
  std::string content = "stale";
  EXPECT_EQ(ReadWholeFile(target, &content), FileRead::Ok);
  EXPECT_EQ(content.size(), 20003u);
  int error = 0;
  EXPECT_EQ(ReadWholeFile(dir / "none", &content, &error), FileRead::Missing);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(ReadWholeFile(dir.path(), &content, &error), FileRead::Failed);
  EXPECT_EQ(error, EISDIR);
  // The string held 20003 characters after the first read; a failed read leaves it empty rather
  // than with outdated content.
  EXPECT_EQ(content, "");
}

// A FIFO planted where a file of ours belongs: an open that waited for the
// other end would hold the program beyond any signal. Each opener must give
// up at once with a reason. Run in a child that an alarm ends, so that an
// open that blocks fails the case instead of the whole run.
TEST_F(FilesTest, EveryOpenerRefusesAFifoWithoutWaiting) {
  const std::string fifo = dir / "PLANTED";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<std::string()> open;  // the fault, empty when refused rightly
  };
  const auto refused = [](bool opened, int error) {
    if (opened) return std::string("opened");
    if (error != kNotRegularFile) return "errno " + std::to_string(error);
    return std::string();
  };
  const std::vector<Case> cases = {
      {"whole read",
       [&] {
         std::string content;
         int error = 0;
         const bool read = ReadWholeFile(fifo, &content, &error) == FileRead::Ok;
         return refused(read, error);
       }},
      {"append",
       [&] {
         FileHandle file;
         // Kept in its own statement: in a single call, errno could be evaluated before the open
         // had set it, since argument order is unspecified.
         const bool opened = file.OpenForAppend(fifo, 0644);
         return refused(opened, errno);
       }},
      {"truncate",
       [&] {
         FileHandle file;
         const bool opened = file.OpenTruncated(fifo, 0644, Links::Refuse);
         return refused(opened, errno);
       }},
      {"read",
       [&] {
         FileHandle file;
         const bool opened = file.OpenForReading(fifo);
         return refused(opened, errno);
       }},
      {"replacement",
       [&] {
         FileReplacement replacement;
         const bool begun = replacement.Begin(fifo);
         return refused(begun, replacement.error());
       }},
      {"profile",
       [&] {
         ProfileFile profile;
         std::string error;
         if (profile.Load(fifo, &error) == ProfileLoad::Read) return std::string("read");
         // ProfileFile reports text, not an errno, so the reason is recognised by the same phrase
         // DescribeFileError gives for kNotRegularFile.
         return error.find("ce n'est pas un fichier ordinaire") == std::string::npos
                    ? "reason: " + error
                    : std::string();
       }},
      {"secret key",
       [&] {
         SecretStore store(fifo);
         std::string stored;
         std::string error;
         if (store.Protect("secret", &stored, &error)) return std::string("protected");
         return error.find("ce n'est pas un fichier ordinaire") == std::string::npos
                    ? "reason: " + error
                    : std::string();
       }},
      {"archive",
       [&] {
         const ExtractResult result = ExtractArchive(fifo, dir.path());
         // Any failure counts as a refusal here; what matters besides is that the call returns.
         return result.ok() ? std::string("unpacked") : std::string();
       }},
      {"lock file",
       [&] {
         // A FIFO under a lock's name reads as no owner: the line is not held
         // by anybody.
         const std::string locks = dir / "locks";
         fs::create_directories(locks);
         ::mkfifo((locks + "/LCK..ttyS9").c_str(), 0600);
         UucpLock lock;
         std::string reason;
         // The result of Acquire is not examined: this case passes once the call returns before
         // the alarm.
         lock.Acquire(locks, "/dev/ttyS9", reason);
         return std::string();
       }},
  };
  for (const Case& c : cases) {
    const auto inChild = [&] {
      ::alarm(5);
      const std::string fault = c.open();
      std::fputs(fault.c_str(), stderr);
      std::_Exit(fault.empty() ? 0 : 1);
    };
    // An open that blocks is ended by SIGALRM after five seconds. Death by signal is not an exit
    // with code 0, so just that case fails and the loop goes on.
    EXPECT_EXIT(inChild(), ::testing::ExitedWithCode(0), "^$") << c.name;
  }
}

TEST_F(FilesTest, ADeviceIsRefusedAsNotARegularFile) {
  std::string content;
  int error = 0;
  // /dev/null opens and reads without trouble, so the refusal must come from the file's type, and
  // it counts as Failed, not Missing.
  EXPECT_EQ(ReadWholeFile("/dev/null", &content, &error), FileRead::Failed);
  EXPECT_EQ(error, kNotRegularFile);
  EXPECT_EQ(DescribeFileError("/dev/null", error), "/dev/null: ce n'est pas un fichier ordinaire");
  FileHandle file;
  EXPECT_FALSE(file.OpenForAppend("/dev/null", 0644));
  EXPECT_EQ(errno, kNotRegularFile);
}

// A file with another name, planted where a file is written in place: as
// with a symbolic link, writing would reach the other name's file.
TEST_F(FilesTest, AFileWithOtherNamesIsNotWrittenInPlace) {
  const std::string other = dir / "OTHER";
  Write(other, std::string(1000, 'o'));
  // Both names now share one inode, so a write or truncation through target would show when
  // reading other.
  ASSERT_EQ(::link(other.c_str(), target.c_str()), 0);
  FileHandle file;
  EXPECT_FALSE(file.OpenForAppend(target, 0644, Links::Refuse));
  EXPECT_EQ(errno, kLinkedFile);
  EXPECT_FALSE(file.OpenTruncated(target, 0644, Links::Refuse));
  EXPECT_EQ(errno, kLinkedFile);
  // The 1000 bytes also guard the order inside OpenTruncated: emptying the file during the open
  // and counting its names afterwards would report the error but lose the content.
  EXPECT_EQ(Read(other), std::string(1000, 'o')) << "neither grown nor truncated";
  EXPECT_EQ(DescribeFileError(target, kLinkedFile),
            target + ": le fichier a d'autres noms (liens physiques)");
  // A file of one name opens as before, truncated when asked.
  ASSERT_EQ(::unlink(other.c_str()), 0);
  // Removing the other name leaves a link count of one, so the same call now succeeds and empties
  // the 1000 bytes.
  EXPECT_TRUE(file.OpenTruncated(target, 0644, Links::Refuse));
  file.Close();
  EXPECT_EQ(Read(target), "");
}

// A save killed with -9 leaves its temporary file: the next save of that file
// removes the old ones of its own pattern, never a young one (a save running
// in another program) nor anything else.
TEST_F(FilesTest, TheNextSaveRemovesTemporariesLeftByAKilledOne) {
  // The temporary's pattern is a dot, the target's name, a dot and six characters. The last of
  // these four names has seven and the third belongs to another target, so neither matches.
  const std::string stale = dir / ".LIST.TXT.aB3xYz";
  const std::string young = dir / ".LIST.TXT.Qw9Er7";
  const std::string other = dir / ".OTHER.TXT.aB3xYz";
  const std::string longer = dir / ".LIST.TXT.aB3xYzz";
  for (const std::string& path : {stale, young, other, longer}) Write(path, "left");
  const auto age = [](const std::string& path) {
    // Sets access and modification time one hour back. All but the young file are aged, so that
    // one survives by age alone and the other two by name alone.
    const struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), old, 0);
  };
  age(stale);
  age(other);
  age(longer);
  ASSERT_TRUE(ReplaceFile(target, "new"));
  EXPECT_EQ(Read(target), "new");
  // Only the stale file is gone. The order is by byte value: "." before "L", and "Q" before "a".
  EXPECT_EQ(Names(), (std::vector<std::string>{".LIST.TXT.Qw9Er7", ".LIST.TXT.aB3xYzz",
                                               ".OTHER.TXT.aB3xYz", "LIST.TXT"}));
}

}  // namespace
}  // namespace talvoret::platform
