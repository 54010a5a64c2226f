// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the kernel knows of the memory holding an address: whether a core
// dump would include it.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace talvoret::testing {

// The VmFlags of the mapping of /proc/self/smaps that holds `address`;
// empty when none does.
inline std::string MappingFlags(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream header(line);
    if (header >> std::hex >> start >> dash >> end && dash == '-') {
      inside = at >= start && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.substr(8) + " ";
    }
  }
  return {};
}

// True when a core dump leaves the memory at `address` out ("dd").
inline bool LeftOutOfCoreDumps(const void* address) {
  return MappingFlags(address).find(" dd ") != std::string::npos;
}

}  // namespace talvoret::testing
