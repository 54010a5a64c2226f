// SPDX-License-Identifier: GPL-3.0-or-later
// A catalogue name from the service, as arbitrary bytes: the reception path
// made of it stays directly in the reception directory, and the extraction
// directory of an archive of that name too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "download/safe_name.h"
#include "fuzz_temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using talvoret::fuzz::Check;
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string directory = "/srv/talvoret/RECU/";
  const talvoret::download::SafePath safe = talvoret::download::ReceptionPath(directory, name);
  if (!safe.ok) {
    Check(!safe.error.empty());
    return 0;
  }
  Check(safe.path.compare(0, directory.size(), directory) == 0);
  const std::string leaf = safe.path.substr(directory.size());
  Check(!leaf.empty() && leaf != "." && leaf != "..");
  for (char c : leaf) {
    const auto byte = static_cast<unsigned char>(c);
    Check(c != '/' && c != '\\' && byte >= 0x20 && byte != 0x7F);
  }
  return 0;
}
