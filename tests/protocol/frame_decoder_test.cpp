// SPDX-License-Identifier: GPL-3.0-or-later
// The frame decoder against hand-made frames: headers, the three encodings,
// escapes, the high-bit prefix, progress reports and every failure.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_test_support.h"
#include "protocol/escape_tables.h"
#include "protocol/frame_encoder.h"

namespace talvoret::protocol::frame_test {
namespace {

using std::string;

// Builds frames character by character, feeds them to the decoder and checks the result, the
// flags, the bytes and what the reporter was told. A frame is a start 0x04, a short or long
// header, data in base-125, literal or group form, and a checksum over the decoded bytes. Small
// helpers assemble these parts, so a test can spoil one and keep the rest valid. The fixture runs
// each case with several amounts of lookahead, which must not change the outcome. Its reporter
// gathers across runs, so tests clear it before a new one.
string Chars(std::initializer_list<int> chars) {
  string s;
  for (int c : chars) s += static_cast<char>(c);
  return s;
}

// Twelve bits as two characters, high six bits first, each with 0x40 set: 504 is 0x1F8 and becomes
// 0x47 0x78. Higher bits are dropped.
string Twelve(unsigned value) {
  return Chars(
      {static_cast<int>(0x40 | ((value >> 6) & 0x3F)), static_cast<int>(0x40 | (value & 0x3F))});
}

// The 0x06 after the start marks the long form, in which a length follows the flags; the short
// form goes straight from flags to data.
string LongHeader(int flags, unsigned length) {
  return Chars({0x04, 0x06, flags}) + Twelve(length);
}

// Kept to twelve bits so it fits the two checksum characters: 504 times 'z' adds up to 61,488 and
// leaves 48.
unsigned Sum(const string& bytes) {
  unsigned sum = 0;
  for (char c : bytes) sum += static_cast<uint8_t>(c);
  return sum & 0xFFF;
}

// Seven base-125 characters for six bytes.
string Base125Group(const string& six) {
  // The six bytes form one 48-bit number, first byte highest. 125^7 exceeds 2^48, so seven digits
  // always suffice.
  uint64_t n = 0;
  for (char c : six) n = (n << 8) | static_cast<uint8_t>(c);
  string chars(7, '\0');
  // Digits come out lowest first and are stored from the back. The decoder's own table is searched
  // for the character of each digit, so every digit from 0 to 124 must be in it or the search runs
  // off the end.
  for (int i = 6; i >= 0; --i) {
    const auto digit = static_cast<uint8_t>(n % 125);
    n /= 125;
    int c = 0;
    while (DigitTable[static_cast<size_t>(c)] != digit) ++c;
    chars[static_cast<size_t>(i)] = static_cast<char>(c);
  }
  return chars;
}

// 0x4D announces literal data without an escape list. Bytes go in as they are, so any that the
// link would need escaped make a frame the decoder refuses.
string LiteralFrame(const string& bytes, int flags = 0x41) {
  return LongHeader(flags, static_cast<unsigned>(bytes.size())) + "\x4D" + bytes +
         Twelve(Sum(bytes));
}

// Every case with the characters taken one call at a time, and again with
// the ones that follow open to the decoder as in a port's buffer (a few, or
// all of them).
struct DecoderTest : ::testing::TestWithParam<size_t> {
  // The line is replaced but kept as a member, so a test can still ask how much was consumed. The
  // reporter is left alone.
  Decoded Run(const string& chars, LinkProfile profile = LinkProfile::Fast8Bit()) {
    line = BytesLine(chars, GetParam());
    return Decode(line, profile, reporter);
  }
  BytesLine line;
  RecordingReporter reporter;
};

TEST_P(DecoderTest, ShortHeaderCarriesTheDefaultLength) {
  const string bytes(504, 'z');
  // No length is sent; the 504 comes from the slow profile.
  const string chars = Chars({0x04, 0x47}) + "\x4D" + bytes + Twelve(Sum(bytes));
  const Decoded d = Run(chars, LinkProfile::Slow7Bit());
  EXPECT_EQ(d.result, 504);
  EXPECT_EQ(d.flags, 0x47);
  EXPECT_EQ(d.bytes, bytes);
  ASSERT_EQ(reporter.headers.size(), 1u);
  EXPECT_EQ(reporter.headers[0].flags, 0x47);
  EXPECT_EQ(reporter.headers[0].length, 504);
}

TEST_P(DecoderTest, LengthOneInBase125TakesAWholeGroupAndItsExtraBytesCount) {
  // The bytes add up to 65 + 15 = 80, or 0x50, although only the first is within the length.
  const string six = string("A") + Chars({1, 2, 3, 4, 5});
  const string group = Base125Group(six);
  Decoded d = Run(LongHeader(0x40, 1) + group + Twelve(Sum(six)));
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.bytes, "A");
  EXPECT_TRUE(reporter.errors.empty());

  reporter = {};
  // 0x41 covers just the byte that counts. The report gives the computed sum first, then the
  // received one, both in hexadecimal.
  d = Run(LongHeader(0x40, 1) + group + Twelve(0x41));
  EXPECT_EQ(d.result, -1);
  EXPECT_EQ(reporter.errors, (std::vector<string>{"Checksum 50 ≠ 41"}));
}

TEST_P(DecoderTest, Base125GroupsFollowUntilTheLengthIsReached) {
  const string twelve = "abcdefghijkl";
  // Base-125 data has no marker: the first digit follows the header directly, and so does the
  // second group after the first.
  const Decoded d = Run(LongHeader(0x40, 12) + Base125Group(twelve.substr(0, 6)) +
                        Base125Group(twelve.substr(6)) + Twelve(Sum(twelve)));
  EXPECT_EQ(d.result, 12);
  EXPECT_EQ(d.bytes, twelve);
}

TEST_P(DecoderTest, CharactersOutsideAFrameAreIgnored) {
  // 0x06 has a meaning only after 0x04, so here it is noise too.
  const Decoded d = Run("noise\x7F\x06" + LiteralFrame("ok"));
  EXPECT_EQ(d.result, 2);
  EXPECT_EQ(d.bytes, "ok");
}

// A new start of frame drops the frame in progress without a report.
TEST_P(DecoderTest, StartOfFrameAnywhereRestartsSilently) {
  // Flags 0x42 differ from the 0x41 of the partial frames, which shows that the second header is
  // the one handed back. A restart can be this blunt because a 0x04 in the data is sent escaped.
  const string good = LiteralFrame("hello", 0x42);
  const string partials[] = {
      LongHeader(0x41, 5) + "\x4D" + "he",                         // inside literal data
      LongHeader(0x41, 5) + "\x4D" + "hello" + "\x41",             // inside the checksum
      LongHeader(0x41, 12) + Base125Group("abcdef").substr(0, 3),  // inside a base-125 group
      LongHeader(0x41, 7) + "\x4F" + "abc",                        // inside a group
      LongHeader(0x41, 7) + Chars({0x4E, 0x20}),                   // inside the escape count
      Chars({0x04, 0x06}),                                         // before the flags
      Chars({0x04, 0x06, 0x41, 0x40}),                             // inside the length
  };
  for (const string& partial : partials) {
    reporter = {};
    const Decoded d = Run(partial + good);
    EXPECT_EQ(d.result, 5);
    EXPECT_EQ(d.flags, 0x42);
    EXPECT_EQ(d.bytes, "hello");
    EXPECT_TRUE(reporter.errors.empty());
  }
}

// One broken frame, the link it arrives on and the exact text of the single report expected.
struct FailureCase {
  const char* what;
  string chars;
  LinkProfile profile;
  const char* text;
};

TEST_P(DecoderTest, EveryFailureIsReportedWithItsText) {
  const LinkProfile fast = LinkProfile::Fast8Bit();
  const LinkProfile slow = LinkProfile::Slow7Bit();
  const string ok = "\x7F\x7F\x7F\x26";  // sums to 0x1A3
  // Lengths run from 1 to 2048. The escape count after 0x4E is two base-96 digits offset by 0x20:
  // 0x2A 0x49 is 10 * 96 + 41 = 1001, one of the refused counts. In group form the eighth
  // character, which carries the high bits, can be escaped like the other seven.
  const FailureCase cases[] = {
      {"nothing at all", "", fast, "Timeout"},
      {"silence inside the data", LongHeader(0x41, 5) + "\x4D" + "ab", fast, "Timeout"},
      {"silence inside the checksum", LongHeader(0x41, 1) + "\x4D" + "a\x41", fast, "Timeout"},
      {"flags below 0x20", Chars({0x04, 0x1F}), fast, "Mauvais flags"},
      {"long-header flags below 0x20", Chars({0x04, 0x06, 0x1F}), fast, "Mauvais flags"},
      {"length 0", LongHeader(0x41, 0), fast, "Mauvaise longueur"},
      {"length 2049", LongHeader(0x41, 2049), fast, "Mauvaise longueur"},
      {"ENQ in base-125", LongHeader(0x41, 6) + "\x30\x30\x05", fast, "Erreur décodage 2"},
      {"ESC in base-125", LongHeader(0x41, 6) + "\x30\x1B", fast, "Erreur décodage 2"},
      {"ESC as the first digit", LongHeader(0x41, 6) + "\x1B", fast, "Erreur décodage 2"},
      {"8-bit character in base-125", LongHeader(0x41, 6) + "\x30\x80", fast, "Erreur décodage 2"},
      {"8-bit first character", LongHeader(0x41, 6) + "\xCD", fast, "Erreur décodage 2"},
      {"marker at the second group", LongHeader(0x41, 12) + Base125Group("abcdef") + "\x4D", fast,
       "Erreur décodage 2"},
      {"escape count 0", LongHeader(0x41, 6) + Chars({0x4E, 0x20, 0x20}), fast, "Trop d'escapes!"},
      {"escape count 1001", LongHeader(0x41, 6) + Chars({0x4E, 0x2A, 0x49}), fast,
       "Trop d'escapes!"},
      {"escape without a list", LongHeader(0x41, 3) + "\x4D" + "a\x1E", fast, "Trop d'escapes!"},
      {"more escapes than listed",
       LongHeader(0x41, 3) + Chars({0x4E, 0x20, 0x21, 0x20, 0x1E, 0x1E}), fast, "Trop d'escapes!"},
      {"group escape without a list", LongHeader(0x41, 7) + "\x4F" + "ab\x1E", fast,
       "Trop d'escapes!"},
      {"group bit character escaped without a list", LongHeader(0x41, 7) + "\x4F" + "abcdefg\x1E",
       fast, "Trop d'escapes!"},
      {"high-bit escape without a list", LongHeader(0x41, 3) + "\x4D" + "\x1D\x1E", slow,
       "Trop d'escapes!"},
      {"control character in the count", LongHeader(0x41, 6) + Chars({0x4E, 0x1F, 0x21}), fast,
       "Erreur décodage 3"},
      {"8-bit character in the count", LongHeader(0x41, 6) + Chars({0x4E, 0x20, 0x80}), fast,
       "Erreur décodage 3"},
      {"control character in a literal list", LongHeader(0x41, 6) + Chars({0x4E, 0x20, 0x21, 0x1F}),
       fast, "Erreur décodage 3"},
      {"control character in a group list", LongHeader(0x41, 7) + Chars({0x50, 0x1D}), fast,
       "Erreur décodage 3"},
      {"checksum mismatch", LongHeader(0x41, 4) + "\x4D" + ok + Twelve(0x1A4), fast,
       "Checksum 1a3 ≠ 1a4"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    reporter = {};
    Decoded d = Run(c.chars, c.profile);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(reporter.errors, (std::vector<string>{c.text}));
    // The reporter's answer comes back unchanged.
    reporter = {};
    // A different answer shows that the result is the reporter's choice and not a fixed -1.
    reporter.errorAnswer = -2;
    d = Run(c.chars, c.profile);
    EXPECT_EQ(d.result, -2);
  }
}

// Damage that keeps the additive checksum, or that it does not see, in a
// frame no encoder writes: each is a failure, never a frame.
TEST_P(DecoderTest, FramesNoEncoderWritesFailThoughTheirChecksumHolds) {
  const LinkProfile fast = LinkProfile::Fast8Bit();
  const LinkProfile slow = LinkProfile::Slow7Bit();
  // Digit 73 then six digits 124: 74 * 125^6 - 1, above 2^48; the checksum
  // of its low 48 bits.
  uint64_t top = 74;
  for (int i = 0; i < 6; ++i) top *= 125;
  // The checksum is made to agree with what would remain after cutting the value to 48 bits, so
  // only a range check on the group can refuse it.
  string low48;
  for (int i = 5; i >= 0; --i) low48 += static_cast<char>(((top - 1) >> (8 * i)) & 0xFF);
  // A whole seven-byte group without escapes: seven characters, then the one holding their high
  // bits. The caller adds the checksum.
  const auto group = [](const string& seven, const string& bits) {
    return LongHeader(0x41, 7) + "\x4F" + seven + bits;
  };
  // Several cases would pass if the decoder merely masked bits. The sum of "ab" is 0xC3, whose
  // proper characters are 0x43 0x43; 0x03 0x03 have the same low six bits and must still fail.
  // Likewise a lone index in radix 2 is 0 or 1, so the list character 0x22, value 2, is
  // impossible.
  const FailureCase cases[] = {
      {"base-125 group of 2^48 or more",
       LongHeader(0x41, 6) + "\x4C" + string(6, '\x7F') + Twelve(Sum(low48)), fast,
       "Erreur décodage 2"},
      {"ESC as itself in literal data", LiteralFrame("a\x1B"), slow, "Erreur décodage 4"},
      {"ENQ as itself in literal data", LiteralFrame("\x05z"), slow, "Erreur décodage 4"},
      {"bit 7 in literal data on a 7-bit link", LiteralFrame("a\xC1"), slow, "Erreur décodage 4"},
      {"prefix after a prefix", LongHeader(0x41, 1) + "\x4D\x1D\x1D\x41" + Twelve(0xC1), slow,
       "Erreur décodage 4"},
      {"bit 7 in a group character", group("abcdef\xC1", "\x20") + Twelve(Sum("abcdef\xC1")), fast,
       "Erreur décodage 4"},
      {"bit 7 in a group's bit character", group("abcdefg", "\x80") + Twelve(Sum("abcdefg")), fast,
       "Erreur décodage 4"},
      {"ESC as itself in group data", group("abcdef\x1B", "\x20") + Twelve(Sum("abcdef\x1B")), slow,
       "Erreur décodage 4"},
      {"escape listed and never used",
       LongHeader(0x41, 3) +
           "\x4E\x20\x21\x20"
           "abc" +
           Twelve(Sum("abc")),
       fast, "Escapes inutilisés"},
      {"group escape listed and never used",
       LongHeader(0x41, 7) +
           "\x50\x20"
           "abcdefg\x20" +
           Twelve(Sum("abcdefg")),
       fast, "Escapes inutilisés"},
      {"list character no list of that size yields",
       LongHeader(0x41, 1) + "\x4E\x20\x21\x22\x1E" + Twelve(0x04), fast, "Erreur décodage 3"},
      {"checksum characters below 0x20", LongHeader(0x41, 2) + "\x4D" + "ab" + Chars({0x03, 0x03}),
       fast, "Mauvais checksum"},
      {"flags with bit 7",
       Chars({0x04, 0x06, 0xC1}) + Twelve(2) +
           "\x4D"
           "ab" +
           Twelve(Sum("ab")),
       fast, "Mauvais flags"},
      {"short-header flags with bit 7", Chars({0x04, 0xC1}), fast, "Mauvais flags"},
      {"length character below 0x20",
       Chars({0x04, 0x06, 0x41, 0x00, 0x02}) +
           "\x4D"
           "ab" +
           Twelve(Sum("ab")),
       fast, "Mauvaise longueur"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    reporter = {};
    const Decoded d = Run(c.chars, c.profile);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(reporter.errors, (std::vector<string>{c.text}));
  }
  // What the encoder writes for the same bytes decodes.
  reporter = {};
  // The counterpart of the refusals above: a raw high bit is fine on an 8-bit link, and group data
  // gets it from the bit character.
  EXPECT_EQ(Run(LiteralFrame("a\xC1"), fast).bytes, "a\xC1");
  EXPECT_EQ(Run(group("abcdefg", "\x7F") + Twelve(Sum("\xE1\xE2\xE3\xE4\xE5\xE6\xE7")), fast).bytes,
            "\xE1\xE2\xE3\xE4\xE5\xE6\xE7");
  EXPECT_TRUE(reporter.errors.empty());
}

TEST_P(DecoderTest, FlagsAreHandedBackOnceRead) {
  int flags = 0;
  std::vector<uint8_t> buffer(kFrameBufferSize);
  // Length 0 makes the frame fail after its flags were read, and they must be handed back even so.
  // With an empty line the caller's value stays untouched.
  line = BytesLine(LongHeader(0x5A, 0), GetParam());
  DecodeFrame(line, LinkProfile::Fast8Bit(), reporter, buffer.data(), &flags);
  EXPECT_EQ(flags, 0x5A);
  line = BytesLine("", GetParam());
  flags = 0;
  DecodeFrame(line, LinkProfile::Fast8Bit(), reporter, buffer.data(), &flags);
  EXPECT_EQ(flags, 0);
}

TEST_P(DecoderTest, HighBitPrefixOnSevenBitLinksOnly) {
  // Escape list of one index, 3 (0x1D) on the slow link's five-entry table,
  // carried alone by the last list character.
  const string bytes = Chars({0xC1, 0x9D, 0x41});
  // The five data characters give three bytes: 0x1D 0x41 is 0xC1; in 0x1D 0x1E the escape first
  // yields the listed 0x1D, then the prefix raises it to 0x9D; 0x41 is itself. Length and checksum
  // concern the decoded bytes.
  const string chars = LongHeader(0x41, 3) + Chars({0x4E, 0x20, 0x21, 0x23}) +
                       Chars({0x1D, 0x41, 0x1D, 0x1E, 0x41}) + Twelve(Sum(bytes));
  Decoded d = Run(chars, LinkProfile::Slow7Bit());
  EXPECT_EQ(d.result, 3);
  EXPECT_EQ(d.bytes, bytes);

  // On this 8-bit profile 0x1D is an ordinary byte, so both characters count.
  const string plain = Chars({0x1D, 0x41});
  d = Run(LiteralFrame(plain), LinkProfile::Photo8Bit());
  EXPECT_EQ(d.result, 2);
  EXPECT_EQ(d.bytes, plain);
}

TEST_P(DecoderTest, EscapeListDigitsAreReadMostSignificantFirst) {
  // Slow link: radix 5, two indexes per character; indexes 4, 0, 2 give
  // 0x1E, 0x04, 0x1B.
  const string bytes = Chars({0x1E, 0x04, 0x1B});
  // Three indexes need two characters: 4 * 5 + 0 = 20 for the first pair, then 2 alone, not scaled
  // by the radix. Reading the pair in the other order would swap 0x1E and 0x04.
  const string chars = LongHeader(0x41, 3) + Chars({0x4E, 0x20, 0x23, 0x20 + 4 * 5 + 0, 0x20 + 2}) +
                       Chars({0x1E, 0x1E, 0x1E}) + Twelve(Sum(bytes));
  Decoded d = Run(chars, LinkProfile::Slow7Bit());
  EXPECT_EQ(d.result, 3);
  EXPECT_EQ(d.bytes, bytes);

  // Fast link, group mode: radix 2, six per character; K = 2 (marker 0x51),
  // indexes 1, 0 give 0x1E then 0x04.
  const string group = Chars({0x1E, 'b', 'c', 'd', 'e', 'f', 0x04});
  // Group form sends no count characters; the marker itself carries the count as 0x4F + K. The
  // single list character holds 1 * 2 + 0 = 2.
  const string gchars = LongHeader(0x41, 7) + Chars({0x51, 0x20 + 2}) +
                        Chars({0x1E, 'b', 'c', 'd', 'e', 'f', 0x1E, 0x00}) + Twelve(Sum(group));
  d = Run(gchars, LinkProfile::Fast8Bit());
  EXPECT_EQ(d.result, 7);
  EXPECT_EQ(d.bytes, group);
}

TEST_P(DecoderTest, GroupBitCharacterSetsBitSevenByPosition) {
  const string values = "abcdefg";
  // The checksum is taken over the bytes with their high bits restored, not over the seven
  // characters sent.
  auto frame = [&](int bits, const string& bytes) {
    return LongHeader(0x41, 7) + "\x4F" + values + Chars({bits}) + Twelve(Sum(bytes));
  };
  string all = values;
  for (auto& c : all) c = static_cast<char>(c | 0x80);
  EXPECT_EQ(Run(frame(0x7F, all)).bytes, all);
  EXPECT_EQ(Run(frame(0x00, values)).bytes, values);
  // Bit 5 of 0x20 is byte 5's bit 7.
  string sixth = values;
  sixth[5] = static_cast<char>(sixth[5] | 0x80);
  EXPECT_EQ(Run(frame(0x20, sixth)).bytes, sixth);
}

TEST_P(DecoderTest, ExtraBytesOfTheLastGroupCountInTheChecksum) {
  const string seven = "abcdefg";
  // All seven bytes add up to 700, though the length keeps only "ab", whose own sum would be 195.
  const Decoded d = Run(LongHeader(0x41, 2) + "\x4F" + seven + Chars({0}) + Twelve(Sum(seven)));
  EXPECT_EQ(d.result, 2);
  EXPECT_EQ(d.bytes, "ab");
}

TEST_P(DecoderTest, ProgressIsReportedEveryIntervalAndEndsAtAThousand) {
  // With 100 bytes each one is ten thousandths, so the first report, due at 11 bytes, reads 110.
  const string bytes(100, 'p');
  const Decoded d = Run(LiteralFrame(bytes), LinkProfile::Slow7Bit());
  EXPECT_EQ(d.result, 100);
  // More than 10 bytes since the last report, checked before each character.
  EXPECT_EQ(reporter.progress,
            (std::vector<int>{110, 220, 330, 440, 550, 660, 770, 880, 990, 1000}));

  reporter = {};
  // The last value, 0, turns progress off altogether, the closing 1000 included.
  Run(LiteralFrame(bytes), {false, true, 2048, 0});
  EXPECT_TRUE(reporter.progress.empty());
}

TEST_P(DecoderTest, AProgressAnswerStopsAtOnce) {
  // Reports rise by 110, so 330 is the first to reach 300. The decoder then returns the answer,
  // reports no error and leaves the rest of the frame on the line.
  reporter.stopAtProgress = 300;
  const string frame = LiteralFrame(string(100, 'p'));
  const Decoded d = Run(frame, LinkProfile::Slow7Bit());
  EXPECT_EQ(d.result, -2);
  EXPECT_EQ(reporter.progress.back(), 330);
  EXPECT_TRUE(reporter.errors.empty());
  EXPECT_LT(line.consumed(), frame.size());
}

TEST_P(DecoderTest, ShortHeaderWithAnUnusableDefaultLengthFails) {
  // The profile's 4,000 exceeds the limit of 2,048. Only a marker follows, so this report instead
  // of a timeout shows the length is checked before any data is awaited.
  const Decoded d = Run(Chars({0x04, 0x41}) + "\x4D", {false, true, 4000, 0});
  EXPECT_EQ(d.result, -1);
  EXPECT_EQ(reporter.errors, (std::vector<string>{"Mauvaise longueur"}));
}

// A full frame of the densest encoding fills exactly the promised buffer.
TEST_P(DecoderTest, LongestGroupFrameStaysInTheBuffer) {
  // 2,048 is not a multiple of seven: 293 groups decode to 2,051 bytes, so the buffer needs room
  // beyond the longest length.
  const string bytes(2048, '\xFF');
  const string chars =
      EncodeFrame(LinkProfile::Fast8Bit(), 0x41, reinterpret_cast<const uint8_t*>(bytes.data()),
                  bytes.size(), {FrameEncoding::Group, true});
  const Decoded d = Run(chars);  // the buffer is exactly kFrameBufferSize bytes
  EXPECT_EQ(d.result, 2048);
  EXPECT_EQ(d.bytes, bytes);
}

// The sizes surround the seven characters of a base-125 group and the eight of a plain group, so a
// group is seen short, whole and with one to spare; 0 shows nothing ahead and 1 << 20 the entire
// frame.
INSTANTIATE_TEST_SUITE_P(Windows, DecoderTest, ::testing::Values<size_t>(0, 1, 7, 8, 9, 1 << 20),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return "Window" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace talvoret::protocol::frame_test
