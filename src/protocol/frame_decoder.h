// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decodes one frame from the line: start, flags, optional length, data in
// base-125, literal or group encoding, 12-bit checksum.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/line.h"
#include "protocol/link_profile.h"

namespace talvoret::protocol {

// 2048 bytes and the extra bytes of a last group.
inline constexpr size_t kFrameBufferSize = 2054;
inline constexpr int kMaxFrameLength = 2048;

// DecodeFrame's results other than a length, and the answers of
// ReportFrameError.
inline constexpr int16_t kFrameFailed = -1;  // go on: the frame is asked again
inline constexpr int16_t kFrameStop = -2;    // stop the transfer

// Where the decoder reports; the transfer statistics implement it.
class FrameReporter {
 public:
  virtual ~FrameReporter() = default;
  virtual void ShowFrameHeader(int flags, int length) = 0;
  // Nonzero: stop at once.
  virtual int16_t ReportFrameProgress(int perMille) = 0;
  // kFrameFailed or kFrameStop.
  virtual int16_t ReportFrameError(std::string_view text) = 0;
};

// Returns the frame's length (1-2048) with the bytes in `buffer` (at least
// kFrameBufferSize bytes), kFrameFailed after a reported failure, kFrameStop
// to stop. `flags`
// receives the flags character once it is read; the caller sets it to 0.
int16_t DecodeFrame(Line& line, const LinkProfile& profile, FrameReporter& reporter,
                    uint8_t* buffer, int* flags);

}  // namespace talvoret::protocol
