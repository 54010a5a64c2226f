// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/server_side.h"

#include <algorithm>

#include "protocol/packed_int.h"

namespace talvoret::protocol {

// The last character decides the kind, because a request puts its argument before its code; the
// other kinds set here are one character long.
ClientLine ParseClientLine(std::string_view line) {
  ClientLine parsed;
  if (line.empty()) return parsed;
  const auto code = static_cast<uint8_t>(line.back());
  if (line.size() == 1) {
    if (code >= 0x20 && code <= 0x2F) {
      parsed.kind = ClientLineKind::Retransmission;
      parsed.slot = code & 0x0F;
      return parsed;
    }
    if (code >= 0x30 && code <= 0x3F) {
      parsed.kind = ClientLineKind::Acknowledgement;
      parsed.slot = code & 0x0F;
      return parsed;
    }
    if (code == '@') {
      parsed.kind = ClientLineKind::Poll;
      return parsed;
    }
    // Tested before the request range, which includes these codes: alone they acknowledge a group,
    // after an argument they are requests with operation 0x10.
    if (code >= 0x70 && code <= 0x73) {
      parsed.kind = ClientLineKind::GroupAcknowledgement;
      parsed.slot = code & 0x03;
      return parsed;
    }
  }
  // Requests end in 0x60-0x7F; 0x75 splits into operation 0x14 and subCode 1. Other codes leave
  // the default kind.
  if ((code & 0xE0) != 0x60) return parsed;
  parsed.kind = ClientLineKind::Request;
  parsed.operation = code & 0x1C;
  parsed.subCode = code & 0x03;
  parsed.argument = std::string(line.substr(0, line.size() - 1));
  return parsed;
}

// Undoes BuildRequestArgument's reversal, then decodes from head to head. An empty argument gives
// an empty list, not nullopt.
std::optional<std::vector<uint32_t>> ParseRequestArgument(std::string_view argument) {
  std::string forward(argument);
  std::reverse(forward.begin(), forward.end());
  const auto* bytes = reinterpret_cast<const uint8_t*>(forward.data());
  std::vector<uint32_t> values;
  size_t at = 0;
  while (at < forward.size()) {
    // Only heads are range-checked; this limits each value to five continuations, whose top two
    // bits are ignored.
    if (bytes[at] < 0x20 || bytes[at] > 0x7F) return std::nullopt;
    uint32_t value = 0;
    const int length = DecodePackedIntBounded(bytes + at, forward.size() - at, &value);
    if (length == 0) return std::nullopt;
    values.push_back(value);
    at += static_cast<size_t>(length);
  }
  return values;
}

std::vector<std::string> SplitClientLines(std::string& pending, std::string_view received) {
  std::vector<std::string> lines;
  for (char c : received) {
    if (c == '\r') {
      // An unfinished line stays in `pending` for the next call: "ab" followed by "c\rd" returns
      // "abc" and keeps "d".
      lines.push_back(std::move(pending));
      pending.clear();
    } else {
      pending += c;
    }
  }
  return lines;
}

}  // namespace talvoret::protocol
