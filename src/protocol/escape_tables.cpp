// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/escape_tables.h"

#include <cstddef>

namespace talvoret::protocol {

namespace {

// Builds the digit and escape tables and packs escape indexes into printable characters. An index
// is a position in the literal or group list and the list's length is the radix, so the order of
// entries is part of the encoding. The digit table skips three characters, leaving digits 0 to
// 124: 0x03 gets 3 and 0x06 gets 4.
constexpr std::array<uint8_t, 128> MakeDigitTable() {
  std::array<uint8_t, 128> table{};
  uint8_t digit = 0;
  for (int c = 0; c < 128; ++c) {
    if (c == 0x04 || c == 0x05 || c == 0x1B) {
      table[static_cast<size_t>(c)] = kNoDigit;
    } else {
      table[static_cast<size_t>(c)] = digit++;
    }
  }
  return table;
}

}  // namespace

const std::array<uint8_t, 128> DigitTable = MakeDigitTable();

int DigitsPerCharacter(int radix) {
  // Powers of 1 never pass 96, so the loop would not end. Radix 5 gives 2: 25 fits, 125 does not.
  if (radix < 2) return 0;
  int n = 0;
  for (int power = radix; power <= 96; power *= radix) ++n;
  return n;
}

EscapeTables BuildEscapeTables(const LinkProfile& profile) {
  EscapeTables t;
  auto literal = [&t](uint8_t c) { t.LiteralEscapes[static_cast<size_t>(t.literalCount++)] = c; };
  auto group = [&t](uint8_t c) { t.GroupEscapes[static_cast<size_t>(t.groupCount++)] = c; };
  literal(0x04);
  group(0x04);
  if (profile.EscapeControls) {
    literal(0x05);
    literal(0x1B);
    group(0x05);
    group(0x1B);
  }
  if (!profile.EightBitLink) literal(kHighBitPrefix);
  literal(kEscapeCharacter);
  group(kEscapeCharacter);
  t.literalDigits = DigitsPerCharacter(t.literalCount);
  t.groupDigits = DigitsPerCharacter(t.groupCount);
  return t;
}

void SplitEscapeCharacter(int c, int radix, int places, uint8_t* digits) {
  int v = c - 0x20;
  // Filled from the last place back: 0x2D in radix 5 is 13, giving 2 then 3.
  for (int i = places - 1; i >= 0; --i) {
    digits[i] = static_cast<uint8_t>(v % radix);
    v /= radix;
  }
}

uint8_t JoinEscapeCharacter(const uint8_t* digits, int radix, int places) {
  int v = 0;
  for (int i = 0; i < places; ++i) v = v * radix + digits[i];
  return static_cast<uint8_t>(0x20 + v);
}

}  // namespace talvoret::protocol
