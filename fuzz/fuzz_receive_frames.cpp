// SPDX-License-Identifier: GPL-3.0-or-later
// Whole frames as a server might send them, in any order and with any
// flags and content, through the receive loop, its window and the stream
// dispatch into a real bank (whose consumers run nested receives). The
// input is a list of records:
//   0x00-0x7F  a frame: flags character, length byte, the data; bit 6 of
//              the record byte damages its checksum, bits 0-1 choose the
//              encoding
//   0x80-0xFF  up to 63 raw line characters
// The first byte chooses the link profile and the kind of transfer. The
// window must keep exactly its 8 slots in order, whatever happens.

#include <cstddef>
#include <cstdint>
#include <string>

#include "bank/bank_wiring.h"
#include "fuzz_bank_support.h"
#include "protocol/frame_encoder.h"
#include "receive/receive_loop.h"

namespace {

using namespace talvoret;

class FuzzLine final : public protocol::Line {
 public:
  FuzzLine(std::string text, platform::VirtualClock& clock)
      : text_(std::move(text)), clock_(clock) {}
  int ReceiveByte() override {
    if (at_ < text_.size()) return static_cast<uint8_t>(text_[at_++]);
    // A silent line: three seconds go by.
    clock_.Advance(3'000'000);
    return -1;
  }
  void SendBytes(const uint8_t*, size_t) override {}
  int32_t TickCount() override { return clock_.TickCount(); }

 private:
  std::string text_;
  size_t at_ = 0;
  platform::VirtualClock& clock_;
};

class CountingSink final : public receive::FileSink {
 public:
  int16_t WriteOutput(const uint8_t*, int32_t length) override {
    fuzz::Check(length >= 0 && length <= protocol::kMaxFrameLength);
    return 0;
  }
  int16_t CloseOutputFile() override { return 0; }
};

protocol::LinkProfile ProfileOf(uint8_t choice) {
  switch (choice & 3) {
    case 0:
      return protocol::LinkProfile::Slow7Bit();
    case 1:
      return protocol::LinkProfile::Photo8Bit();
    default:
      return protocol::LinkProfile::Fast8Bit();
  }
}

std::string LineOf(const protocol::LinkProfile& profile, const uint8_t* data, size_t size) {
  static constexpr protocol::FrameEncoding kEncodings[] = {
      protocol::FrameEncoding::Base125, protocol::FrameEncoding::Literal,
      protocol::FrameEncoding::Group, protocol::FrameEncoding::Base125};
  std::string out;
  size_t at = 0;
  while (at < size) {
    const uint8_t record = data[at++];
    if (record & 0x80) {
      const size_t n = std::min<size_t>(record & 0x3F, size - at);
      out.append(reinterpret_cast<const char*>(data + at), n);
      at += n;
      continue;
    }
    if (at + 2 > size) break;
    const uint8_t flags = static_cast<uint8_t>(0x20 + data[at] % 0x60);
    const size_t length = std::min<size_t>(std::max<size_t>(data[at + 1], 1), size - at - 2);
    at += 2;
    if (length == 0) break;
    protocol::FrameOptions options;
    options.encoding = kEncodings[record & 3];
    options.longHeader = length != profile.DefaultFrameLength;
    std::string frame = protocol::EncodeFrame(profile, flags, data + at, length, options);
    at += length;
    if ((record & 0x40) != 0 && !frame.empty()) frame.back() = static_cast<char>(frame.back() ^ 1);
    out += frame;
  }
  return out;
}

void CheckWindow(const receive::FrameWindow& window) {
  const int next = window.nextSlot();
  fuzz::Check(next >= 0 && next < receive::kSlotCount);
  for (int i = 0; i < receive::kSlotCount; ++i) {
    const receive::FrameSlot& slot = window.slot(next + i);
    fuzz::Check(slot.length <= receive::kSlotBufferSize);
    fuzz::Check(i < receive::kWindowSize ? slot.length >= receive::kSlotAwaited
                                         : slot.length == receive::kSlotOutside);
    fuzz::Check(!slot.underDispatch);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr int kKinds[] = {protocol::StreamFile, protocol::StreamDirectory,
                                   protocol::StreamDescription, protocol::StreamNews, 255};
  const uint8_t choice = data[0];
  const protocol::LinkProfile profile = ProfileOf(choice);

  fuzz::FuzzDirectory dir;
  fuzz::FuzzBank rig(dir.path());
  fuzz::Seed(rig.bank);
  platform::VirtualClock clock;
  FuzzLine line(LineOf(profile, data + 1, size - 1), clock);
  receive::TransferStats stats(rig.ui, clock, rig.settings, rig.transfer);
  CountingSink sink;
  receive::ReceiveLoop loop(line, profile, stats, sink);
  bank::CatalogueWiring wiring(rig.bank, loop);

  const int16_t result = loop.ReceiveTransfer("FUZZ.ZIP", kKinds[(choice >> 2) % 5]);
  fuzz::Check(result >= 0 && result <= 2);
  CheckWindow(loop.window());
  fuzz::CheckTree(rig.bank);
  rig.bank.SetTransferPort(&rig.server);
  return 0;
}
