// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UTF-8 read one character at a time: the one decoder behind every cut,
// repair and width of text in the programs. Text from older files may hold
// bytes of a code page; each such byte counts as one character of its own.

#include <cstddef>
#include <string>
#include <string_view>

namespace talvoret::platform {

// The replacement for what cannot be shown: U+FFFD.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What DecodeUtf8 gives for a byte that starts no well-formed sequence.
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

struct Utf8Char {
  char32_t code = kNotUtf8;  // the code point, or kNotUtf8
  size_t length = 1;         // bytes taken: the sequence, or the one stray byte
};

// The character at byte `at` (< text.size()). Overlong forms, surrogates,
// values above U+10FFFF and cut sequences are not UTF-8.
Utf8Char DecodeUtf8(std::string_view text, size_t at);

// True when `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// Every ill-formed byte replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// The bytes of the first `characters` characters of `text`.
size_t Utf8PrefixBytes(std::string_view text, size_t characters);

// The longest start of `text` of at most `bytes` bytes that ends on a
// character boundary.
size_t Utf8CutBytes(std::string_view text, size_t bytes);

// The columns a terminal gives `text` (wcwidth of each code point: two for
// wide characters, none for combining marks and controls; one for a byte that
// is not UTF-8, which is shown as a replacement).
size_t TerminalColumns(std::string_view text);

// The longest start of `text` that takes at most `columns` columns, never
// ending inside a character.
std::string FitColumns(std::string_view text, size_t columns);

}  // namespace talvoret::platform
