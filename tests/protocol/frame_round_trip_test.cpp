// SPDX-License-Identifier: GPL-3.0-or-later
// Frames built by the encoder come back whole through the decoder, for every
// encoding, header and link profile, and never carry a character the link
// would eat or misread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "frame_test_support.h"
#include "protocol/escape_tables.h"
#include "protocol/frame_encoder.h"

namespace talvoret::protocol::frame_test {
namespace {

// Fixed seeds and hand-picked bytes make payloads that go through the encoder and back through the
// decoder. The parameterised tests build a payload and hand it to RoundTrip, which takes its
// profile, encoding and header from the test parameter, checks the frame's characters, then
// decodes the frame twice over an in-memory line. The EncoderChoice tests decode nothing: they
// read the marker, header or length of a frame to see which form the encoder picked. The tests
// share only the constant profile table, so they can run in any order.
struct NamedProfile {
  const char* name;
  LinkProfile profile;
};

// Test parameters hold an index into this table, and the names become part of the test names, so
// they must stay unique. The last entry has both of its booleans false: a 7-bit link that leaves
// controls such as 0x05 unescaped.
const NamedProfile kProfiles[] = {
    {"Slow7Bit", LinkProfile::Slow7Bit()},
    {"Photo8Bit", LinkProfile::Photo8Bit()},
    {"Fast8Bit", LinkProfile::Fast8Bit()},
    {"Controls7BitShort", {false, false, 504, 10}},
};

const char* EncodingName(FrameEncoding e) {
  switch (e) {
    case FrameEncoding::Base125:
      return "Base125";
    case FrameEncoding::Literal:
      return "Literal";
    case FrameEncoding::Group:
      return "Group";
  }
  // A new encoding needs its own case above, since a question mark is not allowed in a GoogleTest
  // name.
  return "?";
}

using Param = std::tuple<int, FrameEncoding, bool>;

class RoundTripTest : public ::testing::TestWithParam<Param> {
 protected:
  const LinkProfile& profile() const { return kProfiles[std::get<0>(GetParam())].profile; }
  FrameOptions options() const { return {std::get<1>(GetParam()), std::get<2>(GetParam())}; }

  // The frame's characters after the header, before the checksum.
  static std::string Body(const std::string& frame, bool longHeader) {
    // A short header is 0x04 and the flags character, so data starts at 2; a long one has 0x06
    // second and puts data at 5. The last two characters are the checksum.
    const size_t start = longHeader ? 5 : 2;
    return frame.substr(start, frame.size() - start - 2);
  }

  // A failed ASSERT leaves only this function, so the calling test goes on with its next payload.
  // The trace names the length that failed.
  void RoundTrip(const std::string& payload, uint8_t flags = 0x45) {
    SCOPED_TRACE(testing::Message() << "length " << payload.size());
    const std::string frame =
        EncodeFrame(profile(), flags, reinterpret_cast<const uint8_t*>(payload.data()),
                    payload.size(), options());
    ASSERT_GE(frame.size(), 5u);
    // EncodedLength must agree with the real frame to the character, including when the encoder
    // falls back to another encoding or header.
    EXPECT_EQ(EncodedLength(profile(), reinterpret_cast<const uint8_t*>(payload.data()),
                            payload.size(), options()),
              frame.size());
    EXPECT_EQ(frame[0], '\x04');
    // In a short header this place holds the flags. The flags used here are 0x20 or more, so 0x06
    // can only mean a long header.
    const bool longHeader = frame[1] == '\x06';
    const std::string body = Body(frame, longHeader);
    // The loop begins at 1 because 0x04 may stand only at the start of a frame; header, data and
    // checksum are all held to that.
    for (size_t i = 1; i < frame.size(); ++i) {
      const auto c = static_cast<uint8_t>(frame[i]);
      ASSERT_NE(c, 0x04) << "at " << i;
      if (!profile().EightBitLink) {
        ASSERT_LT(c, 0x80) << "at " << i;
      }
    }
    for (auto ch : body) {
      const auto c = static_cast<uint8_t>(ch);
      // Controls the link acts upon never travel bare.
      if (profile().EscapeControls || options().encoding == FrameEncoding::Base125) {
        ASSERT_NE(c, 0x05);
        ASSERT_NE(c, 0x1B);
      }
    }

    // One call per character, and from a port's buffer.
    for (size_t window : {size_t{0}, frame.size()}) {
      SCOPED_TRACE(testing::Message() << "window " << window);
      BytesLine line(frame, window);
      RecordingReporter reporter;
      const Decoded d = Decode(line, profile(), reporter);
      // The message is evaluated only when the check fails, which is when there is a first error
      // to print.
      EXPECT_TRUE(reporter.errors.empty()) << reporter.errors.front();
      ASSERT_EQ(d.result, static_cast<int16_t>(payload.size()));
      EXPECT_EQ(d.flags, flags);
      EXPECT_EQ(d.bytes, payload);
      // Taking exactly the frame's length shows that the checksum was read and that nothing past
      // it was asked for, with or without a window.
      EXPECT_EQ(line.consumed(), frame.size());
      ASSERT_EQ(reporter.headers.size(), 1u);
      EXPECT_EQ(reporter.headers[0].length, static_cast<int>(payload.size()));
    }
  }

  // Lengths the header can carry: any for a long header, the profile's own
  // for a short one.
  std::vector<size_t> Lengths() const {
    if (!options().longHeader) return {profile().DefaultFrameLength};
    // The short lengths leave groups of bytes partly filled, while 503 and 504 lie on either side
    // of the point where a 504-byte default would allow a short header.
    return {1, 2, 5, 6, 7, 8, 13, 14, 100, 503, 504, 2047, 2048};
  }
};

TEST_P(RoundTripTest, RandomPayloads) {
  std::mt19937 random(1234);
  for (size_t length : Lengths()) {
    for (int round = 0; round < 3; ++round) {
      std::string payload(length, '\0');
      for (auto& c : payload) c = static_cast<char>(random() & 0xFF);
      RoundTrip(payload);
    }
  }
}

TEST_P(RoundTripTest, EveryByteValue) {
  for (size_t length : Lengths()) {
    std::string payload(length, '\0');
    // Values wrap after 255, so only payloads of 256 bytes or more hold every value; a length of
    // 14 covers 0 to 13.
    for (size_t i = 0; i < length; ++i) payload[i] = static_cast<char>(i & 0xFF);
    RoundTrip(payload);
  }
}

TEST_P(RoundTripTest, PayloadsOfRoleCharacters) {
  const std::string roles = "\x04\x05\x1B\x1D\x1E\x84\x85\x9B\x9D\x9E";
  for (size_t length : Lengths()) {
    // Long runs of one escaped character also overflow the escape lists. On Slow7Bit, 2048 times
    // 0x1E is past the literal limit of 1000, so that frame must come back through base-125.
    for (char role : roles) RoundTrip(std::string(length, role));
    std::string mixed(length, '\0');
    for (size_t i = 0; i < length; ++i) mixed[i] = roles[i % roles.size()];
    RoundTrip(mixed);
  }
}

TEST_P(RoundTripTest, FlagsCharacterComesBackWhole) {
  // The shortest allowed payload is enough here: 1 byte with a long header, the profile's default
  // length with a short one.
  const size_t length = Lengths().front();
  for (int flags : {0x20, 0x2F, 0x3F, 0x40, 0x7F})
    RoundTrip(std::string(length, 'x'), static_cast<uint8_t>(flags));
}

// Four profiles, three encodings and two header choices give 24 parameter sets, and each runs all
// four tests of the fixture.
INSTANTIATE_TEST_SUITE_P(
    AllEncodings, RoundTripTest,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kProfiles))),
                       ::testing::Values(FrameEncoding::Base125, FrameEncoding::Literal,
                                         FrameEncoding::Group),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<Param>& info) {
      return std::string(kProfiles[std::get<0>(info.param)].name) + "_" +
             EncodingName(std::get<1>(info.param)) + (std::get<2>(info.param) ? "_Long" : "_Short");
    });

// The first data character names the encoding the frame was sent in.
TEST(EncoderChoice, MarkersFollowTheEscapesNeeded) {
  const LinkProfile slow = LinkProfile::Slow7Bit();
  // The long header is asked for so that the first data character is always at index 5.
  auto first = [&](const std::string& payload, FrameEncoding e) {
    const std::string f = EncodeFrame(slow, 0x40, reinterpret_cast<const uint8_t*>(payload.data()),
                                      payload.size(), {e, true});
    return static_cast<uint8_t>(f[5]);
  };
  EXPECT_EQ(first("plain", FrameEncoding::Literal), 0x4D);
  // The literal is split because a hex escape takes every hex digit that follows: written
  // together, the b would become part of the escape.
  EXPECT_EQ(first("a\x1B"
                  "b",
                  FrameEncoding::Literal),
            0x4E);
  EXPECT_EQ(first("plain", FrameEncoding::Group), 0x4F);
  EXPECT_EQ(first("a\x1B"
                  "b",
                  FrameEncoding::Group),
            0x50);
  // Base-125 data must start with a digit below 74. The lowest marker, 0x4D, is itself digit 74,
  // so the first character alone tells the decoder which encoding follows.
  EXPECT_LT(DigitTable[first("plain", FrameEncoding::Base125)], 74);
  // More escapes than a list can hold: the frame goes in base-125.
  EXPECT_LT(DigitTable[first(std::string(49, '\x1E'), FrameEncoding::Group)], 74);
  // One escape gave 0x50 and 48 give 0x7F, which is 0x50 + 47. A 49th would need 0x80, which a
  // 7-bit link cannot carry.
  EXPECT_EQ(first(std::string(48, '\x1E'), FrameEncoding::Group), 0x7F);
  EXPECT_EQ(first(std::string(1000, '\x1E'), FrameEncoding::Literal), 0x4E);
  EXPECT_LT(DigitTable[first(std::string(1001, '\x1E'), FrameEncoding::Literal)], 74);
}

// The cheapest encoding writes no more characters than any other, for text,
// binary data, zeros, bytes with bit 7 and role characters, on every link.
TEST(EncoderChoice, CheapestPutsTheFewestCharactersOnTheLine) {
  std::mt19937 random(77);
  auto payload = [&](int kind, size_t length) {
    std::string p(length, '\0');
    for (auto& c : p) {
      const unsigned r = random();
      switch (kind) {
        case 0:  // random bytes
          c = static_cast<char>(r);
          break;
        case 1:  // text, a few accented letters in the code page
          c = r % 40 == 0 ? '\x82' : static_cast<char>(0x20 + r % 0x5F);
          break;
        case 2:  // mostly zeros, as in pictures and executables
          // The choice uses the low three bits and the value comes from higher ones, so the bytes
          // that are not forced to zero still vary in all their bits.
          c = r % 8 == 0 ? static_cast<char>(r >> 8) : '\0';
          break;
        case 3:  // mostly bytes with bit 7
          c = static_cast<char>(0x80 | (r & 0x7F));
          break;
        default:  // the characters with a role
          c = "\x04\x05\x1B\x1D\x1E\x84\x9E"[r % 7];
          break;
      }
    }
    return p;
  };
  const FrameEncoding all[] = {FrameEncoding::Base125, FrameEncoding::Literal,
                               FrameEncoding::Group};
  std::map<FrameEncoding, int> chosen;
  for (const NamedProfile& np : kProfiles) {
    for (int kind = 0; kind < 5; ++kind) {
      for (size_t length : {size_t{1}, size_t{7}, size_t{100}, size_t{504}, size_t{2048}}) {
        const std::string p = payload(kind, length);
        const auto* data = reinterpret_cast<const uint8_t*>(p.data());
        size_t fewest = SIZE_MAX;
        for (FrameEncoding e : all)
          fewest = std::min(fewest, EncodeFrame(np.profile, 0x40, data, p.size(), {e, true}).size());
        // Two encodings may tie, so the test compares lengths and does not insist on a particular
        // winner.
        const FrameEncoding best = CheapestEncoding(np.profile, data, p.size());
        // An encoding gets an entry only once it has been chosen, so the map's size counts the
        // different winners. The result depends on the seed and on the order in which payloads are
        // drawn.
        ++chosen[best];
        EXPECT_EQ(EncodeFrame(np.profile, 0x40, data, p.size(), {best, true}).size(), fewest)
            << np.name << " kind " << kind << " length " << length;
      }
    }
  }
  // Each encoding is the cheapest for some of these.
  EXPECT_EQ(chosen.size(), 3u);
}

// A short header carries no length, so a receiver can only assume the profile's default. The
// request for one is therefore overruled at 100 bytes and honoured at 504, where the second
// character is the flags, 0x40.
TEST(EncoderChoice, ShortHeaderNeedsTheDefaultLength) {
  const LinkProfile slow = LinkProfile::Slow7Bit();
  const std::string payload(100, 'a');
  const std::string f = EncodeFrame(slow, 0x40, reinterpret_cast<const uint8_t*>(payload.data()),
                                    payload.size(), {FrameEncoding::Base125, false});
  EXPECT_EQ(f[1], '\x06');
  const std::string full(504, 'a');
  const std::string g = EncodeFrame(slow, 0x40, reinterpret_cast<const uint8_t*>(full.data()),
                                    full.size(), {FrameEncoding::Base125, false});
  EXPECT_EQ(g[1], '\x40');
}

}  // namespace
}  // namespace talvoret::protocol::frame_test
