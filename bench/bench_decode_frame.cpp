// SPDX-License-Identifier: GPL-3.0-or-later
// Decoded payload per second of DecodeFrame, one benchmark per encoding:
//  - through the program's SerialPort (its receive buffer, time-out, pump
//    counter and clock), fed by a device that hands out what a pty would
//    hold, a few kilobytes a read: what a transfer costs on the receive side;
//  - fed straight from memory through the Line interface, the bytes still
//    to come open to the decoder as a serial port's buffer is: the decoder
//    alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/silent_ui.h"
#include "protocol/frame_decoder.h"
#include "protocol/frame_encoder.h"
#include "protocol/line.h"
#include "protocol/link_profile.h"

namespace {

using namespace talvoret::protocol;

constexpr size_t kLength = 2048;

// Plays the same frames again and again; what follows the byte handed out
// is the window, as in a port's receive buffer.
class LoopLine final : public Line {
 public:
  explicit LoopLine(std::string chars) : chars_(std::move(chars)) {}
  int ReceiveByte() override {
    at_ += WindowTaken();
    if (at_ == chars_.size()) at_ = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(chars_.data());
    const int byte = data[at_++];
    SetWindow(data + at_, data + chars_.size());
    return byte;
  }
  void SendBytes(const uint8_t*, size_t) override {}
  int32_t TickCount() override { return 0; }

 private:
  std::string chars_;
  size_t at_ = 0;
};

// A line that always has the same frames waiting, a pty's worth at a time.
class LoopDevice final : public talvoret::platform::SerialDevice {
 public:
  explicit LoopDevice(std::string chars) : chars_(std::move(chars)) {}
  int Write(const uint8_t*, size_t count) override { return static_cast<int>(count); }
  int Read(uint8_t* data, size_t capacity) override {
    constexpr size_t kPtyChunk = 4095;
    size_t n = std::min({capacity, kPtyChunk, chars_.size() - at_});
    std::copy_n(chars_.data() + at_, n, data);
    at_ += n;
    if (at_ == chars_.size()) at_ = 0;
    return static_cast<int>(n);
  }
  bool HasInput() override { return true; }
  bool WaitForInput(int64_t) override { return true; }

 private:
  std::string chars_;
  size_t at_ = 0;
};

// Opens the loop device under any name; the port keeps it while open.
class LoopFactory final : public talvoret::platform::SerialDeviceFactory {
 public:
  explicit LoopFactory(std::string chars) : chars_(std::move(chars)) {}
  talvoret::platform::OpenResult Open(const talvoret::platform::OpenRequest&) override {
    talvoret::platform::OpenResult result;
    result.status = talvoret::platform::OpenResult::Status::Ok;
    result.device = std::make_unique<LoopDevice>(chars_);
    return result;
  }

 private:
  std::string chars_;
};

class QuietReporter final : public FrameReporter {
 public:
  void ShowFrameHeader(int, int) override {}
  int16_t ReportFrameProgress(int) override { return 0; }
  int16_t ReportFrameError(std::string_view) override { return -1; }
};

// Several frames of random bytes; 1 in 40 bytes is one the encodings escape,
// keeping literal and group frames within their escape lists. Empty when
// the encoder fell back to another encoding.
std::string Frames(FrameEncoding encoding, const LinkProfile& profile) {
  std::mt19937 random(42);
  std::string chars;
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
    if (!asked) return {};
    chars += one;
  }
  return chars;
}

void Decode(benchmark::State& state, Line& line, const LinkProfile& profile) {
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

void DecodeFrames(benchmark::State& state, FrameEncoding encoding, LinkProfile profile) {
  const std::string chars = Frames(encoding, profile);
  if (chars.empty()) {
    state.SkipWithError("the encoder fell back to another encoding");
    return;
  }
  LoopLine line(chars);
  Decode(state, line, profile);
}

// The same frames through the receive path of a real transfer.
void DecodeThroughSerialPort(benchmark::State& state, FrameEncoding encoding, LinkProfile profile) {
  const std::string chars = Frames(encoding, profile);
  if (chars.empty()) {
    state.SkipWithError("the encoder fell back to another encoding");
    return;
  }
  LoopFactory devices(chars);
  talvoret::platform::RealClock clock;
  talvoret::platform::SilentUi ui;
  talvoret::shell::Settings settings;
  settings.DeviceOverride = "loop";
  talvoret::link::SerialPort port(devices, clock, ui, settings);
  if (port.OpenPort(1, 115200, !profile.EightBitLink) != 0) {
    state.SkipWithError("the port did not open");
    return;
  }
  Decode(state, port, profile);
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

void BM_SerialPortBase125(benchmark::State& state) {
  DecodeThroughSerialPort(state, FrameEncoding::Base125, LinkProfile::Fast8Bit());
}
void BM_SerialPortLiteral(benchmark::State& state) {
  DecodeThroughSerialPort(state, FrameEncoding::Literal, LinkProfile::Fast8Bit());
}
void BM_SerialPortGroup(benchmark::State& state) {
  DecodeThroughSerialPort(state, FrameEncoding::Group, LinkProfile::Fast8Bit());
}
void BM_SerialPortLiteralSevenBit(benchmark::State& state) {
  DecodeThroughSerialPort(state, FrameEncoding::Literal, {true, false, 2048, 10});
}

// What the simulated service spends on each frame it sends: different
// bytes in every frame, as a file's are (one frame again and again would let
// the branch predictor learn it), with or without the choice of the
// cheapest encoding that precedes each frame.
void EncodeFrames(benchmark::State& state, FrameEncoding encoding, bool choose) {
  const LinkProfile profile = LinkProfile::Fast8Bit();
  constexpr size_t kFrames = 256;
  std::mt19937 random(42);
  std::vector<uint8_t> bytes(kLength * kFrames);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  int64_t encoded = 0;
  size_t frame = 0;
  for (auto _ : state) {
    const uint8_t* data = bytes.data() + kLength * frame;
    frame = (frame + 1) % kFrames;
    const FrameEncoding chosen = choose ? CheapestEncoding(profile, data, kLength) : encoding;
    const std::string chars = EncodeFrame(profile, 0x40, data, kLength, {chosen, false});
    benchmark::DoNotOptimize(chars.data());
    encoded += static_cast<int64_t>(kLength);
  }
  state.SetBytesProcessed(encoded);
}
void BM_EncodeBase125(benchmark::State& state) {
  EncodeFrames(state, FrameEncoding::Base125, false);
}
void BM_EncodeLiteral(benchmark::State& state) {
  EncodeFrames(state, FrameEncoding::Literal, false);
}
void BM_EncodeCheapest(benchmark::State& state) {
  EncodeFrames(state, FrameEncoding::Base125, true);
}

BENCHMARK(BM_EncodeBase125);
BENCHMARK(BM_EncodeLiteral);
BENCHMARK(BM_EncodeCheapest);
BENCHMARK(BM_SerialPortBase125);
BENCHMARK(BM_SerialPortLiteral);
BENCHMARK(BM_SerialPortGroup);
BENCHMARK(BM_SerialPortLiteralSevenBit);
BENCHMARK(BM_DecodeBase125);
BENCHMARK(BM_DecodeLiteral);
BENCHMARK(BM_DecodeGroup);
BENCHMARK(BM_DecodeLiteralSevenBit);

}  // namespace

BENCHMARK_MAIN();
