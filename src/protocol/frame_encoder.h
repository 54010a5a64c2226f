// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server's direction: turns bytes into the characters DecodeFrame
// accepts. Used by the simulated service and by round-trip tests.

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/link_profile.h"

namespace talvoret::protocol {

enum class FrameEncoding { Base125, Literal, Group };

struct FrameOptions {
  FrameEncoding encoding = FrameEncoding::Base125;
  // A long header carries the length; a short one requires exactly the
  // profile's DefaultFrameLength bytes.
  bool longHeader = true;
};

// `flags` is the flags character (0x20-0x7F); `length` 1-2048. Returns the
// characters of the whole frame, 0x04 first.
std::string EncodeFrame(const LinkProfile& profile, uint8_t flags, const uint8_t* data,
                        size_t length, FrameOptions options);

// The characters EncodeFrame writes for these bytes, counted without writing
// them (a frame that falls back to base-125 is counted as it goes).
size_t EncodedLength(const LinkProfile& profile, const uint8_t* data, size_t length,
                     FrameOptions options);

// The encoding that puts the fewest characters on the line for these bytes
// on this link (base-125, then literal, on a tie).
FrameEncoding CheapestEncoding(const LinkProfile& profile, const uint8_t* data, size_t length);

}  // namespace talvoret::protocol
