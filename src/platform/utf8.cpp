// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/utf8.h"

#include <locale.h>
#include <wchar.h>

#include <cstdint>

namespace talvoret::platform {
namespace {

// The widths of characters come with a UTF-8 locale's character table; the
// program's own locale is left as it is (the C locale knows no width beyond
// ASCII), so the table is used for this thread only while measuring.
class Utf8Widths {
 public:
  // newlocale gives null when the host lacks this locale; Of() then falls back to one column per
  // character.
  Utf8Widths() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {}
  Utf8Widths(const Utf8Widths&) = delete;
  Utf8Widths& operator=(const Utf8Widths&) = delete;
  ~Utf8Widths() {
    if (locale_ != nullptr) freelocale(locale_);
  }

  size_t Of(char32_t code) const {
    if (code == kNotUtf8) return 1;
    // Controls and ASCII are settled before the locale is switched, so plain text never needs the
    // table.
    if (code < 0x20 || code == 0x7F) return 0;
    if (code < 0x7F) return 1;
    if (locale_ == nullptr) return 1;  // no table: one column per character
    const locale_t previous = uselocale(locale_);
    const int width = wcwidth(static_cast<wchar_t>(code));
    uselocale(previous);
    // wcwidth gives -1 for a character it cannot print; cast directly to size_t, that would become
    // an enormous width.
    return width < 0 ? 0 : static_cast<size_t>(width);
  }

 private:
  locale_t locale_;
};

const Utf8Widths& Widths() {
  // Built once, at the first measurement, and then shared by every caller.
  static const Utf8Widths widths;
  return widths;
}

}  // namespace

Utf8Char DecodeUtf8(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  size_t count = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so neither may
  // lead. For "é" (C3 A9) the lead leaves 3, and 3 << 6 | 0x29 gives 0xE9.
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    // The default result is kNotUtf8 with length 1, so a caller's loop always moves forward.
    return {};
  }
  // Must come before the loop, which would otherwise read past the end of a cut sequence.
  if (count > text.size() - at) return {};
  for (size_t i = 1; i < count; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // The minimum catches overlong forms the lead byte lets through: E0 80 80 decodes to 0, below
  // 0x800. F4 90 80 80 gives 0x110000 and fails the upper limit.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, count};
}

bool IsValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const Utf8Char c = DecodeUtf8(text, at);
    if (c.code == kNotUtf8) return false;
    at += c.length;
  }
  return true;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const Utf8Char c = DecodeUtf8(text, at);
    if (c.code == kNotUtf8) {
      // One stray byte becomes three, so the result can outgrow the reserved size; the string then
      // grows by itself.
      out += kReplacement;
    } else {
      out.append(text.substr(at, c.length));
    }
    at += c.length;
  }
  return out;
}

size_t Utf8PrefixBytes(std::string_view text, size_t characters) {
  size_t at = 0;
  for (size_t n = 0; n < characters && at < text.size(); ++n) at += DecodeUtf8(text, at).length;
  return at;
}

size_t Utf8CutBytes(std::string_view text, size_t bytes) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = DecodeUtf8(text, at).length;
    // Stops before a character that would cross the limit: "aé" cut at 2 bytes gives 1.
    if (at + length > bytes) break;
    at += length;
  }
  return at;
}

size_t TerminalColumns(std::string_view text) {
  size_t columns = 0;
  for (size_t at = 0; at < text.size();) {
    const Utf8Char c = DecodeUtf8(text, at);
    columns += Widths().Of(c.code);
    at += c.length;
  }
  return columns;
}

std::string FitColumns(std::string_view text, size_t columns) {
  size_t used = 0;
  size_t at = 0;
  while (at < text.size()) {
    const Utf8Char c = DecodeUtf8(text, at);
    const size_t width = Widths().Of(c.code);
    // A combining mark has width 0 and still fits when the columns are full, so it stays with its
    // base letter.
    if (used + width > columns) break;
    used += width;
    at += c.length;
  }
  return std::string(text.substr(0, at));
}

}  // namespace talvoret::platform
