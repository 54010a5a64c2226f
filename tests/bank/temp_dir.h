// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A temporary directory removed with everything in it, and whole-file helpers.

#include <stdlib.h>
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace talvoret::testing {

// Reads and writes whole files as raw bytes, in binary mode so that no line end is converted.
inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  // A file that cannot be opened gives no bytes, just as an empty one does.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Truncation keeps the tail of a longer old file from staying behind.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace talvoret::testing
