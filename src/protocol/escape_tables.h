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

}  // namespace talvoret::protocol
