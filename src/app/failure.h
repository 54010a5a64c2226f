// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a command failed, in the classes that a user or a script tells apart
// (the command-line client gives each one its exit status).

#include <cstdint>

namespace talvoret::app {

enum class Failure : uint8_t {
  None,
  Other,            // anything below
  Configuration,    // no line configured, no service chosen, a type that cannot be called
  LineUnavailable,  // the device is missing, locked by another process, refused
  CallFailed,       // no answer, no carrier, the login refused, the call cancelled
  NotFound,         // the entry is not in the catalogue (or is not what was asked)
  Transfer,         // a transfer interrupted or aborted, the line lost during it
  LocalFile,        // the reception directory, a local file or the disk
};

// The class kept when several things failed in one command: the one that
// says most about what to change (a local fault before a transfer, ...).
constexpr Failure Worse(Failure a, Failure b) { return a >= b ? a : b; }

}  // namespace talvoret::app
