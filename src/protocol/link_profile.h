// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four per-connection parameters that shape the frame decoder; the
// dialing code sets them for each connection kind.

#include <cstdint>

namespace talvoret::protocol {

struct LinkProfile {
  bool EscapeControls = true;
  bool EightBitLink = false;
  uint16_t DefaultFrameLength = 504;
  uint16_t ProgressInterval = 10;

  // 1200 bit/s, 7 data bits even parity (Minitel or V23 modem); also the
  // value at program start.
  static constexpr LinkProfile Slow7Bit() { return {true, false, 504, 10}; }
  // 4800 bit/s Minitel Photo, 8 bits.
  static constexpr LinkProfile Photo8Bit() { return {true, true, 2048, 500}; }
  // Direct access or a modem at its own speed, 8 bits.
  static constexpr LinkProfile Fast8Bit() { return {false, true, 2048, 500}; }

  friend constexpr bool operator==(const LinkProfile&, const LinkProfile&) = default;
};

}  // namespace talvoret::protocol
