// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial port as the transfer protocol uses it.

#include <cstddef>
#include <cstdint>

namespace talvoret::protocol {

class Line {
 public:
  virtual ~Line() = default;
  // The next byte 0-255, or -1 when none came for 3 seconds.
  virtual int ReceiveByte() = 0;
  // Sends the bytes (paced on 7-bit links).
  virtual void SendBytes(const uint8_t* data, size_t count) = 0;
  // The time base, 18.2 ticks per second.
  virtual int32_t TickCount() = 0;
  // Hands on what a line holds back of what was sent (one that may gather
  // small sends while it has input to deliver); before anything that waits.
  virtual void FlushOutput() {}
  // True once the far end has gone for good (the device hung up).
  virtual bool LineLost() { return false; }

  // ReceiveByte as the decoder calls it: a byte of the line's window is
  // taken without a call, which is what most characters of a frame are.
  int NextByte() {
    if (next_ != end_) [[likely]]
      return *next_++;
    return ReceiveOutsideWindow();
  }

  // The window itself, for a decoder that takes several bytes at a time:
  // taking n of them stands for n calls of NextByte within the window.
  const uint8_t* WindowBegin() const { return next_; }
  size_t WindowSize() const { return static_cast<size_t>(end_ - next_); }
  void TakeFromWindow(size_t n) { next_ += n; }

 protected:
  // Bytes that NextByte may take as they are, each standing for one call of
  // ReceiveByte that would only have handed it out; the line counts them
  // with WindowTaken before it looks at its own state again.
  void SetWindow(const uint8_t* begin, const uint8_t* end) {
    windowStart_ = next_ = begin;
    end_ = end;
  }
  size_t WindowTaken() const { return static_cast<size_t>(next_ - windowStart_); }

 private:
  [[gnu::noinline]] int ReceiveOutsideWindow() { return ReceiveByte(); }

  const uint8_t* windowStart_ = nullptr;
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
};

}  // namespace talvoret::protocol
