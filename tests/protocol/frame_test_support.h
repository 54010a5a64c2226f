// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An in-memory line and a recording reporter for the frame codec tests.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/frame_decoder.h"
#include "protocol/line.h"

namespace talvoret::protocol::frame_test {

// Plays its bytes, then times out. With a window, up to that many of the
// bytes that follow the one handed out are open to NextByte, as a serial
// port's buffer is; without one every byte is a call.
class BytesLine final : public Line {
 public:
  BytesLine() = default;
  explicit BytesLine(std::string bytes, size_t window = 0)
      : bytes_(std::move(bytes)), window_(window) {}
  void Append(std::string_view more) {
    Settle();
    bytes_.append(more);
  }
  int ReceiveByte() override {
    Settle();
    if (at_ >= bytes_.size()) return -1;
    const int byte = static_cast<uint8_t>(bytes_[at_++]);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes_.data());
    SetWindow(data + at_, data + at_ + std::min(window_, bytes_.size() - at_));
    return byte;
  }
  void SendBytes(const uint8_t* data, size_t count) override {
    sent.append(reinterpret_cast<const char*>(data), count);
  }
  int32_t TickCount() override { return 0; }
  size_t consumed() const { return at_ + WindowTaken(); }
  std::string sent;

 private:
  void Settle() {
    at_ += WindowTaken();
    SetWindow(nullptr, nullptr);
  }

  std::string bytes_;
  size_t window_ = 0;
  size_t at_ = 0;
};

class RecordingReporter final : public FrameReporter {
 public:
  void ShowFrameHeader(int flags, int length) override { headers.push_back({flags, length}); }
  int16_t ReportFrameProgress(int perMille) override {
    progress.push_back(perMille);
    return stopAtProgress >= 0 && perMille >= stopAtProgress ? 1 : 0;
  }
  int16_t ReportFrameError(std::string_view text) override {
    errors.emplace_back(text);
    return errorAnswer;
  }

  struct Header {
    int flags;
    int length;
  };
  std::vector<Header> headers;
  std::vector<int> progress;
  std::vector<std::string> errors;
  int16_t errorAnswer = -1;
  int stopAtProgress = -1;  // answer nonzero from this per mille on
};

struct Decoded {
  int16_t result = 0;
  int flags = 0;
  std::string bytes;  // the frame's bytes when result > 0
};

inline Decoded Decode(Line& line, const LinkProfile& profile, FrameReporter& reporter) {
  std::vector<uint8_t> buffer(kFrameBufferSize);
  Decoded d;
  d.result = DecodeFrame(line, profile, reporter, buffer.data(), &d.flags);
  if (d.result > 0)
    d.bytes.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(d.result));
  return d;
}

}  // namespace talvoret::protocol::frame_test
