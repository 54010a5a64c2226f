/*
 * Converts code page 850 text to UTF-8 with iconv, putting '?' for a byte that does not convert;
 * without a converter, ASCII is kept and bytes from 0x80 up become '?'.
 */
#include "platform/character_set.h"

#include <iconv.h>

#include <cerrno>

namespace talvoret::platform {

std::string OemToUtf8(std::string_view oem) {
  iconv_t cd = iconv_open("UTF-8", "CP850");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::string ascii;
    for (char c : oem) ascii += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    return ascii;
  }
  std::string out;
  std::string input(oem);
  char* in = input.data();
  size_t inLeft = input.size();
  char buffer[1024];
  // A full buffer (E2BIG) is no error: its content is appended and the loop goes on with the bytes
  // left.
  while (inLeft > 0) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer, static_cast<size_t>(o - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // An unconvertible byte: mark it and go on after it.
      out += '?';
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace talvoret::platform
