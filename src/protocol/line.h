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
};

}  // namespace talvoret::protocol
