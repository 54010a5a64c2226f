// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A line to a terminal emulator or serial bridge over TCP: device names of
// the form tcp:HOST:PORT (tcp:[::1]:2323 for an IPv6 address). Speed and
// framing have no meaning on it.

#include <string>

#include "platform/serial_device.h"

namespace talvoret::platform {

inline constexpr char kTcpPrefix[] = "tcp:";

bool IsTcpDevice(const std::string& device);

// Splits "tcp:HOST:PORT"; false when the name is not of that form.
bool ParseTcpDevice(const std::string& device, std::string& host, std::string& port);

// Connects, giving up after `connectTimeoutMicros`.
OpenResult OpenTcp(const OpenRequest& request, int64_t connectTimeoutMicros = 5'000'000);

}  // namespace talvoret::platform
