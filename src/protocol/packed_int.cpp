// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/packed_int.h"

#include <algorithm>

namespace talvoret::protocol {

namespace {

// Value bits of the head and of each continuation byte.
uint32_t Accumulate(const uint8_t* bytes, int continuation) {
  // The head gives bits 0-3 and continuation i six more from bit 4 + 6 * i: 0x38 0x7E is 8 + (0x3E
  // << 4) = 1000.
  uint32_t value = bytes[0] & 0x0Fu;
  for (int i = 0; i < continuation; ++i) {
    const int shift = 4 + 6 * i;
    // Bits beyond bit 31 are lost; a wider shift would be undefined.
    if (shift < 32) value |= static_cast<uint32_t>(bytes[1 + i] & 0x3F) << shift;
  }
  return value;
}

// The high nibble is the count plus 2, so 0x20-0x2F stands alone and 0x7F has five continuations;
// a head below 0x20 is clamped to none.
int ContinuationCount(uint8_t head) { return std::max(0, (head >> 4) - 2); }

}  // namespace

int EncodePackedInt(uint8_t* buffer, uint32_t value) {
  buffer[0] = static_cast<uint8_t>(value & 0x0F);
  value >>= 4;
  int n = 0;
  while (value != 0) {
    buffer[1 + n] = static_cast<uint8_t>((value & 0x3F) | 0x40);
    value >>= 6;
    ++n;
  }
  // The count is known only after the loop, so the head is completed last. The 28 bits above the
  // first four need at most five continuations, which keeps the head within 0x20-0x7F.
  buffer[0] = static_cast<uint8_t>(buffer[0] | ((n + 2) << 4));
  buffer[1 + n] = 0;
  return n + 1;
}

uint32_t DecodePackedInt(const uint8_t* bytes, int* length) {
  const int n = ContinuationCount(bytes[0]);
  if (length != nullptr) *length = n + 1;
  return Accumulate(bytes, n);
}

int DecodePackedInt(const uint8_t* bytes, uint32_t* value) {
  const int n = ContinuationCount(bytes[0]);
  if (value != nullptr) *value = Accumulate(bytes, n);
  return n + 1;
}

int DecodePackedIntBounded(const uint8_t* bytes, size_t available, uint32_t* value) {
  if (value != nullptr) *value = 0;
  if (bytes == nullptr || available == 0) return 0;
  const int n = ContinuationCount(bytes[0]);
  // A head of 0xF0 or more claims 13 continuations, so the count is checked before any of them is
  // read.
  if (static_cast<size_t>(n) + 1 > available) return 0;
  if (value != nullptr) *value = Accumulate(bytes, n);
  return n + 1;
}

std::string BuildRequestArgument(std::initializer_list<uint32_t> values) {
  std::string argument;
  uint8_t packed[kMaxPackedIntLength + 1];
  for (uint32_t value : values) {
    const int length = EncodePackedInt(packed, value);
    argument.append(reinterpret_cast<const char*>(packed), static_cast<size_t>(length));
  }
  // Reversal puts the first value's head last: {1000, 5} packs to 0x38 0x7E 0x25 and leaves as
  // 0x25 0x7E 0x38.
  std::reverse(argument.begin(), argument.end());
  return argument;
}

}  // namespace talvoret::protocol
