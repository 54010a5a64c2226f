// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary characters from the line through the frame decoder: the first
// bytes choose the link profile and the reporter's answers, the rest is the
// line. The decoder must never read or write out of bounds, a result above
// zero must be a length the header allows, and the line taken one call per
// character or from a buffer of any size must give the same frames.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "protocol/frame_decoder.h"
#include "protocol/line.h"
#include "protocol/link_profile.h"

namespace {

using namespace talvoret::protocol;

// With a window, up to that many of the bytes after the one handed out are
// open to the decoder, as in a port's buffer.
class FuzzLine final : public Line {
 public:
  FuzzLine(const uint8_t* data, size_t size, size_t window)
      : data_(data), size_(size), window_(window) {}
  int ReceiveByte() override {
    at_ += WindowTaken();
    SetWindow(nullptr, nullptr);
    if (at_ >= size_) return -1;
    const int byte = data_[at_++];
    const size_t n = size_ - at_ < window_ ? size_ - at_ : window_;
    SetWindow(data_ + at_, data_ + at_ + n);
    return byte;
  }
  void SendBytes(const uint8_t*, size_t) override {}
  int32_t TickCount() override { return 0; }
  size_t consumed() const { return at_ + WindowTaken(); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t window_;
  size_t at_ = 0;
};

class FuzzReporter final : public FrameReporter {
 public:
  explicit FuzzReporter(uint8_t answers) : answers_(answers) {}
  void ShowFrameHeader(int flags, int length) override {
    if (flags < 0x20 || flags > 0xFF || length < 1 || length > kMaxFrameLength) std::abort();
    length_ = length;
  }
  int16_t ReportFrameProgress(int perMille) override {
    if (perMille < 0 || perMille > 1000) std::abort();
    return (answers_ & 1) != 0 && perMille > 500 ? 1 : 0;
  }
  int16_t ReportFrameError(std::string_view text) override {
    if (text.empty()) std::abort();
    return (answers_ & 2) != 0 ? -2 : -1;
  }
  int length() const { return length_; }

 private:
  uint8_t answers_;
  int length_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  LinkProfile profile;
  switch (choice & 3) {
    case 0:
      profile = LinkProfile::Slow7Bit();
      break;
    case 1:
      profile = LinkProfile::Photo8Bit();
      break;
    case 2:
      profile = LinkProfile::Fast8Bit();
      break;
    default:
      profile = {false, false, 504, 0};
      break;
  }
  // What each frame gave: the result, the flags, the bytes, where it ended.
  auto decodeAll = [&](size_t window) {
    FuzzLine line(data + 1, size - 1, window);
    FuzzReporter reporter(static_cast<uint8_t>(choice >> 2));
    // Exactly the promised size, so that the sanitizer sees any overrun.
    std::vector<uint8_t> buffer(kFrameBufferSize);
    std::vector<uint8_t> trace;
    // Several frames from one line, as the receive loop reads them.
    for (int frame = 0; frame < 8; ++frame) {
      int flags = 0;
      const int16_t result = DecodeFrame(line, profile, reporter, buffer.data(), &flags);
      if (result > 0 && result != reporter.length()) std::abort();
      if (result == 0 || result < -2) std::abort();
      const auto word = [&](size_t v) {
        for (int i = 0; i < 4; ++i) trace.push_back(static_cast<uint8_t>(v >> (8 * i)));
      };
      word(static_cast<uint16_t>(result));
      word(static_cast<size_t>(flags));
      word(line.consumed());
      if (result > 0) trace.insert(trace.end(), buffer.begin(), buffer.begin() + result);
      if (result == -2) break;
    }
    return trace;
  };
  const std::vector<uint8_t> byCall = decodeAll(0);
  for (size_t window : {size_t{7}, size_t{501}, size - 1}) {
    if (decodeAll(window) != byCall) std::abort();
  }
  return 0;
}
