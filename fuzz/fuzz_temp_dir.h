// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private temporary directory for one fuzz target, removed with
// everything in it when the object goes (at the end of each input, or at
// exit for one kept for the whole run).

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace talvoret::fuzz {

class FuzzDirectory {
 public:
  FuzzDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "talvoret-fuzz-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) path_ = std::string(made) + "/";
    if (path_.empty()) abort();
  }
  ~FuzzDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  FuzzDirectory(const FuzzDirectory&) = delete;
  FuzzDirectory& operator=(const FuzzDirectory&) = delete;
  // Ends with "/".
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Stops the target when an expectation fails.
inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace talvoret::fuzz
