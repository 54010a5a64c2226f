// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Calls on a pseudo-terminal master served in the calling process, one
// session per opening of the slave: for test and benchmark peers that run
// the service in a child process, beside a catalogue of their own.

#include "service/config.h"

namespace talvoret::service {

// Serves every call on `master` until the process is killed.
[[noreturn]] void ServePtyForever(int master, const ServiceConfig& config);

}  // namespace talvoret::service
