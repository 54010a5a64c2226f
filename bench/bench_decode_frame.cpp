// Decoded payload per second of DecodeFrame, one benchmark per encoding, fed
// from memory a character at a time through the Line interface.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/frame_decoder.h"
#include "protocol/frame_encoder.h"
#include "protocol/line.h"
#include "protocol/link_profile.h"

namespace {

using namespace talvoret::protocol;

// Plays the same frames again and again.
class LoopLine final : public Line {
 public:
  explicit LoopLine(std::string chars) : chars_(std::move(chars)) {}
  int ReceiveByte() override {
    if (at_ == chars_.size()) at_ = 0;
    return static_cast<uint8_t>(chars_[at_++]);
  }
  void SendBytes(const uint8_t*, size_t) override {}
  int32_t TickCount() override { return 0; }

 private:
  std::string chars_;
  size_t at_ = 0;
};

class QuietReporter final : public FrameReporter {
 public:
  void ShowFrameHeader(int, int) override {}
  int16_t ReportFrameProgress(int) override { return 0; }
  int16_t ReportFrameError(std::string_view) override { return -1; }
};

void DecodeFrames(benchmark::State& state, FrameEncoding encoding, LinkProfile profile) {
  constexpr size_t kLength = 2048;
  std::mt19937 random(42);
  std::string chars;
  // Several frames of random bytes; 1 in 40 bytes is one the encodings escape,
  // keeping literal and group frames within their escape lists.
  for (int frame = 0; frame < 8; ++frame) {
    std::vector<uint8_t> bytes(kLength);
    for (auto& b : bytes) {
      b = static_cast<uint8_t>(0x20 + random() % 0xDF);
      if (b == 0x1E || b == 0x04 || b == 0x05 || b == 0x1B || b == 0x1D) b = 'x';
    }
    for (size_t i = 0; i < kLength; i += encoding == FrameEncoding::Literal ? 40 : 400)
      bytes[i] = 0x1E;
    const std::string one = EncodeFrame(profile, static_cast<uint8_t>(0x40 | frame), bytes.data(),
                                        bytes.size(), {encoding, true});
    // The first data character is the mode marker: no silent fall back.
    const auto marker = static_cast<uint8_t>(one[5]);
    const bool asked = encoding == FrameEncoding::Base125   ? marker < 0x4D
                       : encoding == FrameEncoding::Literal ? marker == 0x4D || marker == 0x4E
                                                            : marker >= 0x4F;
    if (!asked) {
      state.SkipWithError("the encoder fell back to another encoding");
      return;
    }
    chars += one;
  }
  LoopLine line(chars);
  QuietReporter reporter;
  std::vector<uint8_t> buffer(kFrameBufferSize);
  int64_t decoded = 0;
  for (auto _ : state) {
    int flags = 0;
    const int16_t result = DecodeFrame(line, profile, reporter, buffer.data(), &flags);
    if (result != static_cast<int16_t>(kLength)) {
      state.SkipWithError("frame failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
    decoded += result;
  }
  state.SetBytesProcessed(decoded);
}

void BM_DecodeBase125(benchmark::State& state) {
  DecodeFrames(state, FrameEncoding::Base125, LinkProfile::Fast8Bit());
}
void BM_DecodeLiteral(benchmark::State& state) {
  DecodeFrames(state, FrameEncoding::Literal, LinkProfile::Fast8Bit());
}
void BM_DecodeGroup(benchmark::State& state) {
  DecodeFrames(state, FrameEncoding::Group, LinkProfile::Fast8Bit());
}
// The 7-bit link: high-bit prefixes and the shortest progress interval.
void BM_DecodeLiteralSevenBit(benchmark::State& state) {
  DecodeFrames(state, FrameEncoding::Literal, {true, false, 2048, 10});
}

BENCHMARK(BM_DecodeBase125);
BENCHMARK(BM_DecodeLiteral);
BENCHMARK(BM_DecodeGroup);
BENCHMARK(BM_DecodeLiteralSevenBit);

}  // namespace

BENCHMARK_MAIN();
