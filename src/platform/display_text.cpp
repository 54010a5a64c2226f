// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/display_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace talvoret::platform {
namespace {

// One iconv conversion, reopened per call: the descriptor holds state and
// the callers are few and short.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::string Convert(std::string_view input) {
    std::string out;
    std::string copy(input);
    char* in = copy.data();
    size_t inLeft = copy.size();
    char buffer[1024];
    while (inLeft > 0) {
      char* o = buffer;
      size_t oLeft = sizeof buffer;
      const size_t r = iconv(cd_, &in, &inLeft, &o, &oLeft);
      out.append(buffer, static_cast<size_t>(o - buffer));
      if (r == static_cast<size_t>(-1) && errno != E2BIG) {
        // A byte that does not convert: mark it and go on after it.
        out += kReplacement;
        ++in;
        --inLeft;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

 private:
  iconv_t cd_;
};

void AppendEscape(std::string& out, char32_t code) {
  char text[8];
  std::snprintf(text, sizeof text, code < 0x80 ? "\\x%02X" : "\\u%04X",
                static_cast<unsigned>(code));
  out += text;
}

}  // namespace

bool IsAscii(std::string_view text) {
  uint8_t any = 0;
  for (char c : text) any |= static_cast<uint8_t>(c);
  return any < 0x80;
}

std::string OemToUtf8(std::string_view oem) {
  // The code page's lower half is ASCII, which UTF-8 keeps as it is: most
  // names need no converter (and opening one costs more than the name).
  if (IsAscii(oem)) return std::string(oem);
  Converter converter("UTF-8", "CP850");
  if (converter.ok()) return ValidUtf8(converter.Convert(oem));
  std::string ascii;
  for (char c : oem) {
    if (static_cast<uint8_t>(c) < 0x80) {
      ascii += c;
    } else {
      ascii += kReplacement;
    }
  }
  return ascii;
}

std::string LocalTextToUtf8(std::string_view text) {
  return IsValidUtf8(text) ? std::string(text) : OemToUtf8(text);
}

std::string ForTerminal(std::string_view utf8, LineEnds lineEnds) {
  std::string out;
  out.reserve(utf8.size());
  AppendForTerminal(out, utf8, lineEnds);
  return out;
}

void AppendForTerminal(std::string& out, std::string_view utf8, LineEnds lineEnds) {
  for (size_t at = 0, length = 0; at < utf8.size(); at += length) {
    // Printable ASCII, most of any text, goes as it is in one append.
    size_t plain = at;
    while (plain < utf8.size() && static_cast<uint8_t>(utf8[plain]) >= 0x20 &&
           static_cast<uint8_t>(utf8[plain]) < 0x7F)
      ++plain;
    if (plain > at) {
      out.append(utf8.substr(at, plain - at));
      length = plain - at;
      continue;
    }
    const Utf8Char c = DecodeUtf8(utf8, at);
    const char32_t code = c.code;
    length = c.length;
    if (code == kNotUtf8) {
      out += kReplacement;
      continue;
    }
    const bool lineEnd = code == '\r' || code == '\n';
    const bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
    if (control && code != '\t' && !(lineEnd && lineEnds == LineEnds::Keep)) {
      AppendEscape(out, code);
    } else {
      out.append(utf8.substr(at, length));
    }
  }
}

}  // namespace talvoret::platform
