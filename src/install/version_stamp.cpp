// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/version_stamp.h"

#include "platform/files.h"

namespace talvoret::install {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Longest version text a marker may carry; anything longer is not one.
constexpr size_t kMaxVersionText = 32;

}  // namespace

// The whole text must be numbers joined by single dots: a digit is required at the start and after
// each dot, so "", "1.", ".1" and "1..2" all give nothing.
std::optional<Version> Version::Parse(std::string_view text) {
  Version version;
  size_t pos = 0;
  for (;;) {
    if (pos >= text.size() || !IsDigit(text[pos])) return std::nullopt;
    unsigned long number = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
      number = number * 10 + static_cast<unsigned>(text[pos++] - '0');
      // Tested after each digit, so number is at most 16777215 before the next step and at most
      // 167772159 after it, which fits 32 bits however long the digits run.
      if (number > 0xFFFFFFu) return std::nullopt;
    }
    version.numbers.push_back(static_cast<unsigned>(number));
    if (pos == text.size()) return version;
    if (text[pos] != '.') return std::nullopt;
    ++pos;
  }
}

std::string Version::ToString() const {
  std::string text;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(numbers[i]);
  }
  return text;
}

int Compare(const Version& a, const Version& b) {
  const size_t length = std::max(a.numbers.size(), b.numbers.size());
  for (size_t i = 0; i < length; ++i) {
    const unsigned x = i < a.numbers.size() ? a.numbers[i] : 0;
    const unsigned y = i < b.numbers.size() ? b.numbers[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::optional<Version> FindEmbeddedVersion(std::string_view bytes) {
  // A marker with no valid version after it does not end the search; it resumes one byte further
  // on.
  for (size_t at = bytes.find(kVersionMarker); at != std::string_view::npos;
       at = bytes.find(kVersionMarker, at + 1)) {
    const size_t start = at + kVersionMarker.size();
    size_t end = start;
    // The scan may take 33 characters, one past the limit, so that a text of exactly 32 is told
    // apart from a longer one, which is skipped rather than cut.
    while (end < bytes.size() && end - start <= kMaxVersionText &&
           (IsDigit(bytes[end]) || bytes[end] == '.')) {
      ++end;
    }
    if (end - start > kMaxVersionText) continue;
    if (auto version = Version::Parse(bytes.substr(start, end - start))) return version;
  }
  return std::nullopt;
}

std::optional<Version> ReadEmbeddedVersion(const std::string& path) {
  std::string bytes;
  if (platform::ReadWholeFile(path, &bytes) != platform::FileRead::Ok) return std::nullopt;
  return FindEmbeddedVersion(bytes);
}

}  // namespace talvoret::install
