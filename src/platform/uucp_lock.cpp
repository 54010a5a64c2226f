// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uucp_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/system_errors.h"

namespace talvoret::platform {
namespace {

std::string ReadSmallFile(const std::string& path) {
  std::string contents;
  const int fd = OpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return contents;
  char buffer[64];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) contents.assign(buffer, static_cast<size_t>(n));
  close(fd);
  return contents;
}

bool ProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  // EPERM: it exists but belongs to someone else.
  return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

std::string DefaultLockDirectory() { return IsDirectory("/run/lock") ? "/run/lock" : "/var/lock"; }

std::string LockFileName(const std::string& devicePath) {
  const size_t slash = devicePath.find_last_of('/');
  return "LCK.." + (slash == std::string::npos ? devicePath : devicePath.substr(slash + 1));
}

std::string RealDevicePath(const std::string& devicePath) {
  char* resolved = realpath(devicePath.c_str(), nullptr);
  if (resolved == nullptr) return devicePath;
  std::string path(resolved);
  free(resolved);
  return path;
}

pid_t ParseLockPid(const std::string& contents) {
  // Old binary form: the pid as a native int, four bytes without a line end.
  // Told apart by its size first, since its bytes may well look like digits
  // (pid 0x0A33 is "3\n\0\0"); a text form of four bytes ends with "\n".
  if (contents.size() == sizeof(int) && contents.back() != '\n') {
    int binary = 0;
    std::memcpy(&binary, contents.data(), sizeof binary);
    return binary > 0 ? static_cast<pid_t>(binary) : 0;
  }
  long pid = 0;
  bool digits = false;
  size_t i = 0;
  while (i < contents.size() && contents[i] == ' ') ++i;
  for (; i < contents.size() && contents[i] >= '0' && contents[i] <= '9'; ++i) {
    digits = true;
    pid = pid * 10 + (contents[i] - '0');
    if (pid > 1'000'000'000) return 0;
  }
  return digits ? static_cast<pid_t>(pid) : 0;
}

UucpLock::UucpLock(UucpLock&& other) noexcept
    : path_(std::move(other.path_)), owned_(other.owned_) {
  other.owned_ = false;
}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    owned_ = other.owned_;
    other.owned_ = false;
  }
  return *this;
}

bool UucpLock::Acquire(const std::string& directory, const std::string& devicePath,
                       std::string& reason) {
  Release();
  if (!IsDirectory(directory) || access(directory.c_str(), W_OK) != 0) return true;
  path_ = directory + "/" + LockFileName(RealDevicePath(devicePath));
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));

  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      const ssize_t n = write(fd, text, std::strlen(text));
      close(fd);
      if (n != static_cast<ssize_t>(std::strlen(text))) {
        unlink(path_.c_str());
        return true;  // a full disk must not keep the line from opening
      }
      owned_ = true;
      return true;
    }
    if (errno != EEXIST) return true;

    const pid_t holder = ParseLockPid(ReadSmallFile(path_));
    if (holder == getpid()) return true;  // this program already holds the line
    if (ProcessAlive(holder)) {
      reason = LineLockedText(holder);
      return false;
    }
    // Stale: its owner is gone (or the file holds no pid at all).
    if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
      reason = "verrou abandonné " + path_ + " impossible à supprimer: " + SystemErrorText(errno);
      return false;
    }
  }
  reason = "le verrou " + path_ + " réapparaît sans cesse";
  return false;
}

void UucpLock::Release() {
  if (owned_) {
    // Only remove it while it still names this process.
    if (ParseLockPid(ReadSmallFile(path_)) == getpid()) unlink(path_.c_str());
    owned_ = false;
  }
}

}  // namespace talvoret::platform
