// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder takes runs of characters straight from a port's buffer; what
// it decides must not depend on how many characters the buffer holds. Frames
// of every encoding and profile, whole and damaged, are decoded one call per
// character and through windows of many sizes, and every outcome (results,
// flags, bytes, reports, characters taken) must be the same.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frame_test_support.h"
#include "protocol/frame_encoder.h"

namespace talvoret::protocol::frame_test {
namespace {

struct Outcome {
  std::vector<Decoded> frames;
  std::vector<RecordingReporter::Header> headers;
  std::vector<int> progress;
  std::vector<std::string> errors;
  size_t consumed = 0;
};

// Frames until the line runs dry or the decoder asks to stop, as the receive
// loop reads them.
Outcome DecodeAll(const std::string& chars, size_t window, const LinkProfile& profile,
                  int16_t errorAnswer, int stopAtProgress) {
  BytesLine line(chars, window);
  RecordingReporter reporter;
  reporter.errorAnswer = errorAnswer;
  reporter.stopAtProgress = stopAtProgress;
  Outcome outcome;
  for (int i = 0; i < 64; ++i) {
    const bool dry = line.consumed() >= chars.size();
    outcome.frames.push_back(Decode(line, profile, reporter));
    if (dry || outcome.frames.back().result == kFrameStop) break;
  }
  outcome.headers = reporter.headers;
  outcome.progress = reporter.progress;
  outcome.errors = reporter.errors;
  outcome.consumed = line.consumed();
  return outcome;
}

void ExpectSame(const Outcome& a, const Outcome& b) {
  ASSERT_EQ(a.frames.size(), b.frames.size());
  for (size_t i = 0; i < a.frames.size(); ++i) {
    EXPECT_EQ(a.frames[i].result, b.frames[i].result) << "frame " << i;
    EXPECT_EQ(a.frames[i].flags, b.frames[i].flags) << "frame " << i;
    EXPECT_EQ(a.frames[i].bytes, b.frames[i].bytes) << "frame " << i;
  }
  ASSERT_EQ(a.headers.size(), b.headers.size());
  for (size_t i = 0; i < a.headers.size(); ++i) {
    EXPECT_EQ(a.headers[i].flags, b.headers[i].flags);
    EXPECT_EQ(a.headers[i].length, b.headers[i].length);
  }
  EXPECT_EQ(a.progress, b.progress);
  EXPECT_EQ(a.errors, b.errors);
  EXPECT_EQ(a.consumed, b.consumed);
}

std::string Payload(std::mt19937& random, size_t length) {
  // Random bytes, text, or a mix heavy in the characters with a role.
  static const std::string roles = "\x04\x05\x1B\x1D\x1E\x84\x85\x9B\x9D\x9E";
  std::string bytes(length, '\0');
  const unsigned kind = random() % 3;
  for (auto& b : bytes) {
    const unsigned r = random();
    b = kind == 0   ? static_cast<char>(r & 0xFF)
        : kind == 1 ? static_cast<char>(0x20 + r % 0x5F)
                    : (r % 4 == 0 ? roles[r / 4 % roles.size()] : static_cast<char>(r >> 8));
  }
  return bytes;
}

// The damage a line does: a character changed (often into one with a role),
// a start of frame, a character lost, or the line cut short.
std::string Damage(std::mt19937& random, std::string chars) {
  static const std::string roles = "\x04\x05\x06\x1B\x1D\x1E\x1F\x20\x7F\x80\xFF";
  const int hits = static_cast<int>(random() % 3);
  for (int i = 0; i < hits && !chars.empty(); ++i) {
    const size_t at = random() % chars.size();
    switch (random() % 4) {
      case 0:
        chars[at] = roles[random() % roles.size()];
        break;
      case 1:
        chars[at] = static_cast<char>(random() & 0xFF);
        break;
      case 2:
        chars.erase(at, 1);
        break;
      default:
        chars.resize(at);
        break;
    }
  }
  return chars;
}

struct NamedProfile {
  const char* name;
  LinkProfile profile;
};

TEST(DecoderWindows, EveryOutcomeIsTheSameWhateverTheWindow) {
  const NamedProfile profiles[] = {
      {"Slow7Bit", LinkProfile::Slow7Bit()},
      {"Photo8Bit", LinkProfile::Photo8Bit()},
      {"Fast8Bit", LinkProfile::Fast8Bit()},
      {"Controls7BitNoProgress", {false, false, 504, 0}},
  };
  const FrameEncoding encodings[] = {FrameEncoding::Base125, FrameEncoding::Literal,
                                     FrameEncoding::Group};
  const size_t windows[] = {1, 2, 3, 7, 8, 13, 64, 501, 1 << 20};
  std::mt19937 random(30);
  for (const NamedProfile& p : profiles) {
    for (FrameEncoding encoding : encodings) {
      for (int round = 0; round < 20; ++round) {
        // Two or three frames in a row, some long, some of the default length.
        std::string chars;
        const int frames = 2 + static_cast<int>(random() % 2);
        for (int f = 0; f < frames; ++f) {
          const bool full = random() % 3 == 0;
          const size_t length = full ? p.profile.DefaultFrameLength : 1 + random() % 2048;
          const std::string payload = Payload(random, length);
          chars += EncodeFrame(p.profile, static_cast<uint8_t>(0x40 | f),
                               reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                               {encoding, full});
        }
        if (round % 4 != 0) chars = Damage(random, chars);
        const int16_t errorAnswer = round % 5 == 0 ? kFrameStop : kFrameFailed;
        const int stopAtProgress = round % 7 == 0 ? static_cast<int>(random() % 1000) : -1;
        SCOPED_TRACE(testing::Message() << p.name << " encoding "
                                        << static_cast<int>(encoding) << " round " << round);
        const Outcome byCall = DecodeAll(chars, 0, p.profile, errorAnswer, stopAtProgress);
        for (size_t window : windows) {
          SCOPED_TRACE(testing::Message() << "window " << window);
          ExpectSame(byCall, DecodeAll(chars, window, p.profile, errorAnswer, stopAtProgress));
        }
      }
    }
  }
}

}  // namespace
}  // namespace talvoret::protocol::frame_test
