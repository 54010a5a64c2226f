// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include "support/temp_dir.h"

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/uucp_lock.h"

namespace talvoret::platform {
namespace {

using testing::TempDir;

// Checks the lock files that mark a serial line as taken: how they are named, how the process id
// in them is read, and when they are taken over, refused or removed. Each test works in a
// temporary directory and plants or reads back the lock file around calls to Acquire and Release.
// Live and reaped child processes supply ids whose state is known. Acquire's result and held()
// answer different questions: the first says whether the line may be used, the second whether this
// object owns the file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// Gives eleven bytes for ids of up to ten digits: 1234 becomes six spaces, the four digits and a
// line end.
std::string AsciiPid(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

// A process that has ended and been reaped: its pid names nobody.
// A process id that no process holds now: a child that has been reaped, checked
// again, since with a small pid_max and other tests forking an id comes back
// into use quickly.
pid_t DeadPid() {
  for (;;) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    // Signal 0 sends nothing and only tests whether the id exists. ESRCH is the one error that
    // says it does not; a lack of permission would mean that some process has it.
    if (kill(child, 0) != 0 && errno == ESRCH) return child;
  }
}

// A child that lives until the object goes.
class LiveChild {
 public:
  LiveChild() {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      // Without this the child would hold the pipe open for itself, and its read would never end.
      close(fds[1]);
      char c;
      while (read(fds[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(fds[0]);
    writeEnd_ = fds[1];
  }
  ~LiveChild() {
    // This has to come before waitpid, since the closed pipe is what lets the child end; the other
    // way round would wait forever.
    close(writeEnd_);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int writeEnd_ = -1;
};

TEST(UucpLock, NamesTheLockAfterTheDevice) {
  EXPECT_EQ(LockFileName("/dev/ttyS0"), "LCK..ttyS0");
  EXPECT_EQ(LockFileName("/dev/ttyUSB1"), "LCK..ttyUSB1");
  // Only the last component of the path counts.
  EXPECT_EQ(LockFileName("/dev/pts/7"), "LCK..7");
}

TEST(UucpLock, ReadsPidsInBothForms) {
  EXPECT_EQ(ParseLockPid("      1234\n"), 1234);
  EXPECT_EQ(ParseLockPid("42"), 42);
  const int binary = 777;
  EXPECT_EQ(ParseLockPid(std::string(reinterpret_cast<const char*>(&binary), sizeof binary)), 777);
  // A binary pid whose bytes read like a digit and a line end: "3\n\0\0".
  const int digitLike = 0x0A33;
  EXPECT_EQ(ParseLockPid(std::string(reinterpret_cast<const char*>(&digitLike), sizeof digitLike)),
            0x0A33);
  // Also four bytes long, like a binary id, so length alone cannot decide. Taken as a
  // little-endian number it would be 171127345.
  EXPECT_EQ(ParseLockPid("123\n"), 123);
  // 0 stands for no usable id, and covers empty text, text without a number and a number too large
  // to hold.
  EXPECT_EQ(ParseLockPid(""), 0);
  EXPECT_EQ(ParseLockPid("garbage"), 0);
  EXPECT_EQ(ParseLockPid("99999999999999999999"), 0);
}

TEST(UucpLock, WritesOwnPidAndRemovesTheFileOnRelease) {
  TempDir dir;
  const std::string file = dir.path() + "/LCK..ttyS0";
  std::string reason;
  {
    UucpLock lock;
    ASSERT_TRUE(lock.Acquire(dir.path(), "/dev/ttyS0", reason));
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(ReadFile(file), AsciiPid(getpid()));
    EXPECT_EQ(ReadFile(file).size(), 11u);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(UucpLock, TakesOverTheLockOfAProcessThatIsGone) {
  TempDir dir;
  const std::string file = dir.path() + "/LCK..ttyS1";
  struct Case {
    const char* what;
    std::string contents;
  };
  // Each case takes a dead id just before the lock is tried.
  const Case cases[] = {
      {"ascii pid", ""},
      {"binary pid", ""},
      {"no pid at all", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int dead = DeadPid();
    std::string contents = c.contents;
    // Empty contents mark the cases that need a fresh dead id. The third case keeps its lone line
    // end, which names no process and so does not hold the line.
    if (contents.empty()) {
      contents = std::string(c.what) == "ascii pid"
                     ? AsciiPid(dead)
                     : std::string(reinterpret_cast<const char*>(&dead), sizeof dead);
    }
    WriteFile(file, contents);
    UucpLock lock;
    std::string reason;
    EXPECT_TRUE(lock.Acquire(dir.path(), "/dev/ttyS1", reason)) << reason;
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(ReadFile(file), AsciiPid(getpid()));
  }
}

TEST(UucpLock, RefusesALineThatALiveProcessHolds) {
  TempDir dir;
  LiveChild holder;
  const std::string file = dir.path() + "/LCK..ttyUSB0";
  WriteFile(file, AsciiPid(holder.pid()));
  UucpLock lock;
  std::string reason;
  EXPECT_FALSE(lock.Acquire(dir.path(), "/dev/ttyUSB0", reason));
  EXPECT_EQ(reason, "ligne déjà utilisée par le processus " + std::to_string(holder.pid()));
  EXPECT_FALSE(lock.held());
  // This object never got the lock, so releasing it must not touch the file.
  lock.Release();
  EXPECT_EQ(ReadFile(file), AsciiPid(holder.pid())) << "someone else's lock stays";
}

TEST(UucpLock, ASecondHolderInTheSameProcessLeavesTheFileToTheFirst) {
  TempDir dir;
  const std::string file = dir.path() + "/LCK..ttyS2";
  std::string reason;
  UucpLock first, second;
  ASSERT_TRUE(first.Acquire(dir.path(), "/dev/ttyS2", reason));
  ASSERT_TRUE(second.Acquire(dir.path(), "/dev/ttyS2", reason));
  // The file already names this process, so the line may be used, but the second object does not
  // own the file and its release leaves it in place.
  EXPECT_FALSE(second.held());
  second.Release();
  EXPECT_TRUE(std::filesystem::exists(file));
  first.Release();
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(UucpLock, AMissingLockDirectoryLeavesTheLineUnlocked) {
  TempDir dir;
  WriteFile(dir.path() + "/plain", "x");
  UucpLock lock;
  std::string reason;
  // The directory cannot exist below a regular file. Acquire still succeeds and gives no reason,
  // so a caller that needs to know whether a lock exists has to ask held().
  EXPECT_TRUE(lock.Acquire(dir.path() + "/plain/sub", "/dev/ttyS0", reason));
  EXPECT_FALSE(lock.held());
  EXPECT_TRUE(reason.empty());
}

TEST(UucpLock, ReleaseKeepsAFileThatAnotherProcessRewrote) {
  TempDir dir;
  LiveChild other;
  const std::string file = dir.path() + "/LCK..ttyS3";
  UucpLock lock;
  std::string reason;
  ASSERT_TRUE(lock.Acquire(dir.path(), "/dev/ttyS3", reason));
  // The file changes hands while lock still believes it holds it. Release has to look at the id in
  // the file again and remove it only if it is its own.
  WriteFile(file, AsciiPid(other.pid()));
  lock.Release();
  EXPECT_EQ(ReadFile(file), AsciiPid(other.pid()));
}

}  // namespace
}  // namespace talvoret::platform
