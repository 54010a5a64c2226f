// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The output file of a file stream; the buffered file layer implements it.

#include <cstdint>

namespace talvoret::receive {

class FileSink {
 public:
  virtual ~FileSink() = default;
  // Returns the sticky output status: 0 while every write succeeded.
  virtual int16_t WriteOutput(const uint8_t* data, int32_t length) = 0;
  // Flushes and closes; returns the output status (reports a failure itself).
  virtual int16_t CloseOutputFile() = 0;
};

}  // namespace talvoret::receive
