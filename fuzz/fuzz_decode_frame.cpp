// Arbitrary characters from the line through the frame decoder: the first
// bytes choose the link profile and the reporter's answers, the rest is the
// line. The decoder must never read or write out of bounds, and a result above
// zero must be a length the header allows.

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

class FuzzLine final : public Line {
 public:
  FuzzLine(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int ReceiveByte() override { return at_ < size_ ? data_[at_++] : -1; }
  void SendBytes(const uint8_t*, size_t) override {}
  int32_t TickCount() override { return 0; }

 private:
  const uint8_t* data_;
  size_t size_;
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
  FuzzLine line(data + 1, size - 1);
  FuzzReporter reporter(static_cast<uint8_t>(choice >> 2));
  // Exactly the promised size, so that the sanitizer sees any overrun.
  std::vector<uint8_t> buffer(kFrameBufferSize);
  int flags = 0;
  // Several frames from one line, as the receive loop reads them.
  for (int frame = 0; frame < 8; ++frame) {
    const int16_t result = DecodeFrame(line, profile, reporter, buffer.data(), &flags);
    if (result > 0 && result != reporter.length()) std::abort();
    if (result == 0 || result < -2) std::abort();
    if (result == -2) break;
  }
  return 0;
}
