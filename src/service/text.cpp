// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/text.h"

#include <cctype>
#include <cstdio>

namespace talvoret::service {

// Bytes are read as unsigned, so 0x80 and above become hex too: 0x0D gives <0D>, 0xE9 gives <E9>.
// A literal "<" passes unchanged.
std::string Printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

// Unequal lengths are told apart first, so one index serves both texts; two empty texts are equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace talvoret::service
