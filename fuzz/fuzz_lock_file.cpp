// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever another program left in a lock file: the pid read from it is
// either none or a plausible one, and taking the lock either refuses with a
// reason or leaves a lock naming this process, which release removes.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_temp_dir.h"
#include "platform/uucp_lock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using talvoret::fuzz::Check;
  namespace platform = talvoret::platform;
  const std::string contents(reinterpret_cast<const char*>(data), size);
  const pid_t pid = platform::ParseLockPid(contents);
  Check(pid >= 0);

  talvoret::fuzz::FuzzDirectory dir;
  const std::string lockPath = dir.path() + "LCK..ttyFUZZ";
  std::ofstream(lockPath, std::ios::binary) << contents;
  {
    platform::UucpLock lock;
    std::string reason;
    const bool taken = lock.Acquire(dir.path(), "/dev/ttyFUZZ", reason);
    if (!taken) {
      Check(!reason.empty() && !lock.held());
    } else if (lock.held()) {
      std::ifstream in(lockPath, std::ios::binary);
      const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      Check(platform::ParseLockPid(now) == getpid());
    }
    const bool held = lock.held();
    lock.Release();
    if (held) Check(access(lockPath.c_str(), F_OK) != 0);
  }
  return 0;
}
