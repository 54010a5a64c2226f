// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The base-125 digit table and the escape tables of the literal and group
// encodings.

#include <array>
#include <cstdint>

#include "protocol/link_profile.h"

namespace talvoret::protocol {

inline constexpr uint8_t kNoDigit = 0xFF;

// Digit of each 7-bit character: 0x04, 0x05 and 0x1B carry none.
extern const std::array<uint8_t, 128> DigitTable;

// Characters with a role on the link.
inline constexpr uint8_t kStartOfFrame = 0x04;
inline constexpr uint8_t kLongHeaderMark = 0x06;
inline constexpr uint8_t kHighBitPrefix = 0x1D;
inline constexpr uint8_t kEscapeCharacter = 0x1E;

// The largest escape list of each encoding.
inline constexpr int kMaxLiteralEscapes = 1000;
inline constexpr int kMaxGroupEscapes = 48;

struct EscapeTables {
  std::array<uint8_t, 5> LiteralEscapes{};
  int literalCount = 0;
  int literalDigits = 0;  // escape indexes carried by one list character
  std::array<uint8_t, 4> GroupEscapes{};
  int groupCount = 0;
  int groupDigits = 0;
};

EscapeTables BuildEscapeTables(const LinkProfile& profile);

// Largest n with radix^n <= 96.
int DigitsPerCharacter(int radix);

// The `places` digits in `radix` carried by the list character `c`, most
// significant first. `c` must be 0x20-0x7F; every digit is below `radix`.
void SplitEscapeCharacter(int c, int radix, int places, uint8_t* digits);
// The inverse: the list character carrying `places` digits (each below
// `radix`, radix^places <= 96), 0x20-0x7F.
uint8_t JoinEscapeCharacter(const uint8_t* digits, int radix, int places);

}  // namespace talvoret::protocol
