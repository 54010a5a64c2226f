// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server's reading of what the client sends: request lines and the
// acknowledgement characters of the frame window. Used by the simulated
// service and by tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoret::protocol {

enum class ClientLineKind {
  Acknowledgement,       // 0x30 | slot
  GroupAcknowledgement,  // 0x70 | group
  Retransmission,        // 0x20 | slot
  Poll,                  // "@"
  Request,               // argument, then the code character
  Unknown,
};

struct ClientLine {
  ClientLineKind kind = ClientLineKind::Unknown;
  int slot = 0;  // the slot, or the group of a group acknowledgement
  int operation = 0;
  int subCode = 0;
  std::string argument;  // as sent: reversed PackedInts for numeric ones
};

// One line without its CR. A single character names an acknowledgement,
// retransmission request or poll before it names a request with an empty
// argument (0x70-0x73 are group acknowledgements; no request uses them).
ClientLine ParseClientLine(std::string_view line);

// The values of a numeric request argument; nullopt when it is not a run of
// whole PackedInts.
std::optional<std::vector<uint32_t>> ParseRequestArgument(std::string_view argument);

// Splits what the client sent into lines at each CR; an unfinished last line
// stays in `pending`.
std::vector<std::string> SplitClientLines(std::string& pending, std::string_view received);

}  // namespace talvoret::protocol
