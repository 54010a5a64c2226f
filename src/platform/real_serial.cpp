// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/real_serial.h"

#include "platform/tcp_device.h"
#include "platform/termios_device.h"
#include "platform/uucp_lock.h"

namespace talvoret::platform {

// Sends each open request to the TCP or the termios code according to the device name, handing the
// lock directory chosen at construction to the termios side only.
RealSerialFactory::RealSerialFactory(std::string lockDirectory)
    : lockDirectory_(lockDirectory.empty() ? DefaultLockDirectory() : std::move(lockDirectory)) {}

OpenResult RealSerialFactory::Open(const OpenRequest& request) {
  // An empty name is answered here with just a reason.
  if (request.device.empty()) {
    OpenResult result;
    result.reason = "aucun périphérique configuré pour ce port";
    return result;
  }
  if (IsTcpDevice(request.device)) return OpenTcp(request);
  return OpenTermios(request, lockDirectory_);
}

}  // namespace talvoret::platform
