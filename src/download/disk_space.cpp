// SPDX-License-Identifier: GPL-3.0-or-later
#include "download/disk_space.h"

#include <limits>

#include "platform/files.h"

namespace talvoret::download {

// Turns the platform layer's optional 64-bit sizes into plain numbers, with a fixed value for a
// failed query and a cap at what the result type holds.
int64_t FreeDiskSpace(const std::string& directory) {
  const std::optional<uint64_t> bytes = platform::FreeBytes(directory);
  if (!bytes) return -1;
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Uncapped, a larger count would turn negative and could pass for a failure.
  return static_cast<int64_t>(*bytes > kMax ? kMax : *bytes);
}

uint32_t PartialFileSize(const std::string& path) {
  const std::optional<uint64_t> size = platform::RegularFileSize(path);
  if (!size) return 0;
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<uint32_t>::max());
  // Uncapped, a file of exactly 4294967296 bytes would come out as 0, like a missing one.
  return static_cast<uint32_t>(*size > kMax ? kMax : *size);
}

}  // namespace talvoret::download
