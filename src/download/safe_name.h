// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A name from the service reaches the disk only through here: it can never
// choose where a file is written.

#include <string>
#include <string_view>

namespace talvoret::download {

struct SafePath {
  bool ok = false;
  std::string path;   // directory + cleaned name
  std::string error;  // why the name was refused
};

// `directory` ends with "/". In the name, "/", "\\", NUL and control
// characters become "_"; an empty name, "." and ".." are refused.
SafePath ReceptionPath(const std::string& directory, std::string_view catalogueName);

}  // namespace talvoret::download
