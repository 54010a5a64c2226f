// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A full disk for one test: a file-size limit on the test's process, with
// SIGXFSZ ignored as the programs ignore it, so that a write past the limit
// fails with EFBIG. Each test case runs in its own process; the limit is
// lifted again when the object goes.

#include <sys/resource.h>

#include <csignal>

namespace talvoret::testing {

class FileSizeLimit {
 public:
  // `ignoreSignal` false leaves SIGXFSZ as it is: a program started meanwhile
  // must then ignore it by itself.
  explicit FileSizeLimit(rlim_t bytes, bool ignoreSignal = true) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previousHandler_ = std::signal(SIGXFSZ, ignoreSignal ? SIG_IGN : SIG_DFL);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace talvoret::testing
