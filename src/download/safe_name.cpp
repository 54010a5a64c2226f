// SPDX-License-Identifier: GPL-3.0-or-later
#include "download/safe_name.h"

#include "platform/display_text.h"

namespace talvoret::download {

// Joins a directory and a name after replacing separators and control bytes, so that the name
// stays one component directly under that directory.
SafePath ReceptionPath(const std::string& directory, std::string_view catalogueName) {
  SafePath result;
  std::string name;
  for (char c : catalogueName) {
    // Unsigned, so that bytes from 0x80 up do not compare below 0x20 and are kept.
    const auto byte = static_cast<unsigned char>(c);
    name += (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') ? '_' : c;
  }
  if (name.empty() || name == "." || name == "..") {
    result.error = "Nom de fichier refusé: \"" + platform::OemToUtf8(name) + "\"";
    return result;
  }
  result.ok = true;
  result.path = directory + name;
  return result;
}

}  // namespace talvoret::download
