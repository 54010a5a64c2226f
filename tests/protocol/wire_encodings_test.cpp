// SPDX-License-Identifier: GPL-3.0-or-later
// PackedInt, the request argument, the digit and escape tables, and the
// server's reading of the client's lines.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protocol/escape_tables.h"
#include "protocol/packed_int.h"
#include "protocol/server_side.h"

namespace talvoret::protocol {
namespace {

// Known values and exact bytes pin down the small encodings around the frames, mostly in both
// directions: a value is encoded, compared with its bytes and decoded again. Packed and Bytes
// bridge between strings and the raw pointers the codec takes, and Packed also checks the NUL that
// the encoder leaves after its output. The request argument tests build on PackedInt, and the
// client line tests build on request arguments, so a fault in PackedInt shows up in all three. No
// state passes from one test to another.
std::string Packed(uint32_t value) {
  uint8_t buffer[kMaxPackedIntLength + 1];
  const int n = EncodePackedInt(buffer, value);
  EXPECT_EQ(buffer[n], 0) << "NUL after the PackedInt";
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

// The pointer is good only while the string lives, so use it within the same expression or on a
// named string.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(PackedInt, EncodesTheExamples) {
  // The head is 0x20 plus 16 for each continuation byte, plus the value's lowest 4 bits; each
  // continuation adds the next 6 bits over 0x40. For 1000 the head is 0x20 + 16 + 8 = 0x38, and
  // the remaining 62 gives 0x7E: 8 + 62·16 = 1000.
  const struct {
    uint32_t value;
    std::string bytes;
  } cases[] = {
      {0, "\x20"},
      {1, "\x21"},
      {15, "\x2F"},
      {16, "\x30\x41"},
      {1000, "\x38\x7E"},
      {65535, "\x4F\x7F\x7F"},
      {100000, "\x50\x6A\x61\x41"},
      {0xFFFFFFFFu, "\x7F\x7F\x7F\x7F\x7F\x4F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Packed(c.value), c.bytes);
    // The type of the second argument selects the overload: with an int the value is returned and
    // the length stored, with a uint32_t the other way round.
    int length = 0;
    EXPECT_EQ(DecodePackedInt(Bytes(c.bytes), &length), c.value);
    EXPECT_EQ(length, static_cast<int>(c.bytes.size()));
    uint32_t value = 0;
    EXPECT_EQ(DecodePackedInt(Bytes(c.bytes), &value), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(value, c.value);
  }
}

TEST(PackedInt, RoundTripsAndStaysPrintable) {
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    // The shift spreads the values over every length. Without it about fifteen in sixteen would
    // need the full six bytes, since five bytes hold only 28 bits.
    const uint32_t value = static_cast<uint32_t>(random()) >> (random() % 32);
    const std::string bytes = Packed(value);
    for (char c : bytes) {
      EXPECT_GE(static_cast<uint8_t>(c), 0x20);
      EXPECT_LE(static_cast<uint8_t>(c), 0x7F);
    }
    uint32_t back = 0;
    EXPECT_EQ(DecodePackedIntBounded(Bytes(bytes), bytes.size(), &back),
              static_cast<int>(bytes.size()));
    EXPECT_EQ(back, value);
  }
}

// Bit 7 and bit 6 are masked off without complaint: 0xFE keeps 62, the same as 0x7E.
TEST(PackedInt, DecoderKeepsOnlyTheLowSixBitsOfContinuations) {
  const std::string bytes = "\x38\xFE";  // 1000 with bit 7 set on the continuation
  int length = 0;
  EXPECT_EQ(DecodePackedInt(Bytes(bytes), &length), 1000u);
  EXPECT_EQ(length, 2);
}

TEST(PackedInt, HeadBelowPrintableIsOneByte) {
  for (int head : {0x00, 0x0F, 0x1F, 0x15}) {
    // The braces build the string from characters, so a head of 0x00 counts; a string literal
    // would end there. The 0x7F after it must stay unread.
    const std::string bytes{static_cast<char>(head), '\x7F'};
    int length = 0;
    EXPECT_EQ(DecodePackedInt(Bytes(bytes), &length), static_cast<uint32_t>(head & 0x0F));
    EXPECT_EQ(length, 1);
  }
}

TEST(PackedInt, BitsBeyondThirtyTwoAreLost) {
  // Head 0xFF announces 13 continuation bytes.
  const std::string bytes = "\xFF" + std::string(13, '\x7F');
  int length = 0;
  // The head and 13 continuations carry 4 + 13·6 = 82 bits. The low 32 fill the value and the rest
  // fall away, yet the length still counts all 14 bytes so that a reader can step past them.
  EXPECT_EQ(DecodePackedInt(Bytes(bytes), &length), 0xFFFFFFFFu);
  EXPECT_EQ(length, 14);
}

TEST(PackedInt, BoundedFormRefusesWhatDoesNotFit) {
  const std::string bytes = "\x50\x6A\x61\x41";
  uint32_t value = 99;
  // The head 0x50 announces three continuations, so four bytes are needed. A refusal returns 0 and
  // also clears the value, so the 99 does not survive.
  EXPECT_EQ(DecodePackedIntBounded(Bytes(bytes), 3, &value), 0);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(DecodePackedIntBounded(Bytes(bytes), 0, &value), 0);
  EXPECT_EQ(DecodePackedIntBounded(Bytes(bytes), 4, &value), 4);
  EXPECT_EQ(value, 100000u);
}

TEST(RequestArgument, IsThePackedIntsReversed) {
  // 1000 is 38 7E and 0 is 20; joined they are 38 7E 20, and the whole run is then reversed. Read
  // from the end, each head comes before its continuations again.
  EXPECT_EQ(BuildRequestArgument({1000, 0}), "\x20\x7E\x38");
  EXPECT_EQ(BuildRequestArgument({}), "");
  EXPECT_EQ(BuildRequestArgument({0x7FFFFFFF, 0x7FFFFFFF}).size(), 12u);
  EXPECT_EQ(ParseRequestArgument(BuildRequestArgument({1000, 0})),
            (std::vector<uint32_t>{1000, 0}));
  EXPECT_EQ(ParseRequestArgument(BuildRequestArgument({123456789, 30000})),
            (std::vector<uint32_t>{123456789, 30000}));
  // An empty argument is a valid empty list, unlike a malformed one, which gives no list at all.
  EXPECT_EQ(ParseRequestArgument(""), std::vector<uint32_t>{});
  // A head promising more bytes than the argument has.
  EXPECT_EQ(ParseRequestArgument("\x50"), std::nullopt);
  // A head below 0x20 is refused here, although DecodePackedInt alone would read it as the single
  // byte 13.
  EXPECT_EQ(ParseRequestArgument("\x0D"), std::nullopt);
}

// Each digit is the character less the number of excluded characters below it: 0x1A is 26 - 2 =
// 24, and 0x7F is 127 - 3 = 124. That makes 125 digits, 0 to 124.
TEST(DigitTable, SkipsTheThreeExcludedCharacters) {
  EXPECT_EQ(DigitTable[0x00], 0);
  EXPECT_EQ(DigitTable[0x03], 3);
  EXPECT_EQ(DigitTable[0x04], kNoDigit);
  EXPECT_EQ(DigitTable[0x05], kNoDigit);
  EXPECT_EQ(DigitTable[0x06], 4);
  EXPECT_EQ(DigitTable[0x1A], 24);
  EXPECT_EQ(DigitTable[0x1B], kNoDigit);
  EXPECT_EQ(DigitTable[0x1C], 25);
  EXPECT_EQ(DigitTable[0x4D], 74);
  EXPECT_EQ(DigitTable[0x7F], 124);
}

TEST(EscapeTables, FollowTheProfile) {
  // The order of a list matters as well as its content, because a position in it is what gets
  // sent. On Slow7Bit 0x1E is index 4 for literal frames but 3 for group frames, which have no
  // 0x1D.
  const struct {
    LinkProfile profile;
    std::vector<uint8_t> literal;
    int literalDigits;
    std::vector<uint8_t> group;
    int groupDigits;
  } cases[] = {
      {LinkProfile::Slow7Bit(), {0x04, 0x05, 0x1B, 0x1D, 0x1E}, 2, {0x04, 0x05, 0x1B, 0x1E}, 3},
      {LinkProfile::Photo8Bit(), {0x04, 0x05, 0x1B, 0x1E}, 3, {0x04, 0x05, 0x1B, 0x1E}, 3},
      {LinkProfile::Fast8Bit(), {0x04, 0x1E}, 6, {0x04, 0x1E}, 6},
      {{false, false, 504, 10}, {0x04, 0x1D, 0x1E}, 4, {0x04, 0x1E}, 6},
  };
  for (const auto& c : cases) {
    const EscapeTables t = BuildEscapeTables(c.profile);
    EXPECT_EQ(
        std::vector<uint8_t>(t.LiteralEscapes.begin(), t.LiteralEscapes.begin() + t.literalCount),
        c.literal);
    EXPECT_EQ(t.literalDigits, c.literalDigits);
    EXPECT_EQ(std::vector<uint8_t>(t.GroupEscapes.begin(), t.GroupEscapes.begin() + t.groupCount),
              c.group);
    EXPECT_EQ(t.groupDigits, c.groupDigits);
  }
  // A list character has 96 values, 0x20 to 0x7F, and packs as many indexes as fit: 2^6 = 64, 3^4
  // = 81, 4^3 = 64 and 5^2 = 25, while 5^3 = 125 would be too many.
  EXPECT_EQ(DigitsPerCharacter(2), 6);
  EXPECT_EQ(DigitsPerCharacter(3), 4);
  EXPECT_EQ(DigitsPerCharacter(4), 3);
  EXPECT_EQ(DigitsPerCharacter(5), 2);
}

TEST(EscapeTables, ListCharactersSplitMostSignificantFirst) {
  uint8_t digits[6];
  SplitEscapeCharacter(0x20 + 23, 5, 2, digits);  // 23 = 4·5 + 3
  EXPECT_EQ(digits[0], 4);
  EXPECT_EQ(digits[1], 3);
  // With one place the lowest digit is kept, 23 mod 5 = 3, and the 4 above it is dropped.
  SplitEscapeCharacter(0x20 + 23, 5, 1, digits);  // a last character with one index
  EXPECT_EQ(digits[0], 3);
  SplitEscapeCharacter(0x20 + 0b101101, 2, 6, digits);
  EXPECT_EQ(std::vector<uint8_t>(digits, digits + 6), (std::vector<uint8_t>{1, 0, 1, 1, 0, 1}));
  // Values past radix^places still give digits within the radix.
  SplitEscapeCharacter(0x7F, 4, 3, digits);
  for (int i = 0; i < 3; ++i) EXPECT_LT(digits[i], 4);
  for (int radix = 2; radix <= 5; ++radix) {
    const int places = DigitsPerCharacter(radix);
    for (int v = 0; v < 96; ++v) {
      uint8_t split[6];
      SplitEscapeCharacter(0x20 + v, radix, places, split);
      int power = 1;
      for (int i = 0; i < places; ++i) power *= radix;
      // Only values that fit in the places can be joined again. Two base-5 digits reach 24, so 25
      // and above lose their top part.
      if (v < power) {
        EXPECT_EQ(JoinEscapeCharacter(split, radix, places), 0x20 + v);
      }
    }
  }
}

TEST(ClientLines, AreNamedByTheirCharacter) {
  // The high bits name the kind and the low ones the slot: 0x3F is 0x30 with slot 15. Only 0x70 to
  // 0x73 are group acknowledgements; 0x74 is already a request, as checked below.
  const struct {
    std::string line;
    ClientLineKind kind;
    int slot;
  } cases[] = {
      {"\x33", ClientLineKind::Acknowledgement, 3},
      {"\x3F", ClientLineKind::Acknowledgement, 15},
      {"\x70", ClientLineKind::GroupAcknowledgement, 0},
      {"\x73", ClientLineKind::GroupAcknowledgement, 3},
      {"\x25", ClientLineKind::Retransmission, 5},
      {"@", ClientLineKind::Poll, 0},
      {"", ClientLineKind::Unknown, 0},
      {"\x41", ClientLineKind::Unknown, 0},
  };
  for (const auto& c : cases) {
    const ClientLine parsed = ParseClientLine(c.line);
    EXPECT_EQ(parsed.kind, c.kind) << c.line;
    EXPECT_EQ(parsed.slot, c.slot) << c.line;
  }
  const ClientLine leave = ParseClientLine("\x78");
  EXPECT_EQ(leave.kind, ClientLineKind::Request);
  EXPECT_EQ(leave.operation, 24);
  EXPECT_TRUE(leave.argument.empty());
  // The last character names the request and everything before it is the argument, still in its
  // reversed form.
  const ClientLine folder = ParseClientLine(BuildRequestArgument({1000, 0}) + "\x60");
  EXPECT_EQ(folder.kind, ClientLineKind::Request);
  EXPECT_EQ(folder.operation, 0);
  EXPECT_EQ(folder.subCode, 0);
  EXPECT_EQ(ParseRequestArgument(folder.argument), (std::vector<uint32_t>{1000, 0}));
  EXPECT_EQ(ParseClientLine("\x6C").operation, 12);
  EXPECT_EQ(ParseClientLine("\x74").operation, 20);

  std::string pending;
  // A line counts only once its CR has come. The unfinished tail stays in pending, so the lone CR
  // of the next call completes the "@".
  EXPECT_EQ(SplitClientLines(pending, "3\rp\r@"), (std::vector<std::string>{"3", "p"}));
  EXPECT_EQ(pending, "@");
  EXPECT_EQ(SplitClientLines(pending, "\r"), (std::vector<std::string>{"@"}));
}

}  // namespace
}  // namespace talvoret::protocol
