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

// The same with a-z upper-cased.
template <size_t N>
void CopyUpperName(std::array<char, N>& field, std::string_view text) {
  CopyField(field, text);
  for (char& c : field) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

template <size_t N>
std::string_view FieldText(const std::array<char, N>& field) {
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return {field.data(), n};
}

}  // namespace talvoret::bank
