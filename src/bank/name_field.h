// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixed-width name fields: NUL after a shorter text, none when full.

#include <array>
#include <cstddef>
#include <string_view>

namespace talvoret::bank {

// Up to the first NUL and at most N characters.
template <size_t N>
void CopyField(std::array<char, N>& field, std::string_view text) {
  field.fill('\0');
  for (size_t i = 0; i < N && i < text.size() && text[i] != '\0'; ++i) field[i] = text[i];
}

// The same with a-z upper-cased. Once per entry read: one pass.
template <size_t N>
void CopyUpperName(std::array<char, N>& field, std::string_view text) {
  const size_t most = text.size() < N ? text.size() : N;
  size_t n = 0;
  for (; n < most && text[n] != '\0'; ++n) {
    const char c = text[n];
    field[n] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (; n < N; ++n) field[n] = '\0';
}

template <size_t N>
std::string_view FieldText(const std::array<char, N>& field) {
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return {field.data(), n};
}

}  // namespace talvoret::bank
