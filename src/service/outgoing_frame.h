// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A frame of the transfer protocol as the service decides it, before its
// slot and encoding are known; where such frames come from and where their
// characters go.

#include <cstdint>
#include <string>
#include <string_view>

namespace talvoret::service {

struct OutgoingFrame {
  uint8_t flagsBase = 0;  // 0x20 control, 0x30 identification, 0x40|channel<<4 data
  std::string data;
  std::string what;  // for the log
  int64_t fileBytes = 0;
  int64_t payload = 0;
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next frame to send; false when there is none now.
  virtual bool Next(OutgoingFrame* frame) = 0;
};

class FrameOutput {
 public:
  virtual ~FrameOutput() = default;
  // Queues a frame's characters; returns the output position at their end.
  virtual uint64_t QueueFrame(std::string_view characters) = 0;
  // True once everything up to `position` has left the queue.
  virtual bool Released(uint64_t position) const = 0;
};

}  // namespace talvoret::service
