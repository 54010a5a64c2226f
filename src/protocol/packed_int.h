// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PackedInt: the variable-length printable integer of frames and requests,
// and the request argument built from them.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace talvoret::protocol {

inline constexpr int kMaxPackedIntLength = 6;

// Writes the PackedInt of `value` at `buffer`, then a NUL (so the buffer
// needs 7 bytes); returns the number of bytes written, the NUL not counted.
int EncodePackedInt(uint8_t* buffer, uint32_t value);

// Decodes the PackedInt at `bytes`: returns the value and stores its length.
uint32_t DecodePackedInt(const uint8_t* bytes, int* length);
// The same, storing the value and returning the length.
int DecodePackedInt(const uint8_t* bytes, uint32_t* value);
// Bounded form for outside input: reads at most `available` bytes; returns
// the length, or 0 when the PackedInt does not fit (then *value is 0).
int DecodePackedIntBounded(const uint8_t* bytes, size_t available, uint32_t* value);

// The values' PackedInts one after the other, the whole string reversed.
std::string BuildRequestArgument(std::initializer_list<uint32_t> values);

}  // namespace talvoret::protocol
