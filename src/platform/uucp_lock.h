// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The UUCP lock-file convention that minicom, cu and friends follow, so that
// two programs never share a line: LCK..NAME in the lock directory, holding
// the owner's pid as ten ASCII characters and a newline.

#include <sys/types.h>
#include <string>

namespace talvoret::platform {

// /run/lock when it exists, else /var/lock.
std::string DefaultLockDirectory();

// The lock file's name for a device path: "LCK.." and the path's last part.
std::string LockFileName(const std::string& devicePath);

// The device a path names once links are followed (the path itself when it
// cannot be resolved): two links to one line share a lock, and two links of
// the same name to different lines do not.
std::string RealDevicePath(const std::string& devicePath);

class UucpLock {
 public:
  UucpLock() = default;
  ~UucpLock() { Release(); }
  UucpLock(UucpLock&& other) noexcept;
  UucpLock& operator=(UucpLock&& other) noexcept;
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // Takes the lock of the device that `devicePath` resolves to, in `directory`. A lock left by a
  // process that no longer runs is taken over; one held by a live process is refused with `reason`
  // "locked by process N". When the directory cannot hold lock files at all (missing, not writable)
  // the line is used unlocked.
  bool Acquire(const std::string& directory, const std::string& devicePath, std::string& reason);
  // Removes the lock file if this object created it.
  void Release();
  bool held() const { return owned_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool owned_ = false;
};

// The pid recorded in a lock file's contents (ASCII or the old binary
// form); 0 when none can be read.
pid_t ParseLockPid(const std::string& contents);

}  // namespace talvoret::platform
