// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The host's serial lines: tty paths through termios (with the UUCP lock),
// tcp:HOST:PORT through a socket.

#include <string>

#include "platform/serial_device.h"

namespace talvoret::platform {

class RealSerialFactory final : public SerialDeviceFactory {
 public:
  // `lockDirectory` empty: the system's (/run/lock or /var/lock).
  explicit RealSerialFactory(std::string lockDirectory = {});
  OpenResult Open(const OpenRequest& request) override;
  const std::string& lockDirectory() const { return lockDirectory_; }

 private:
  std::string lockDirectory_;
};

}  // namespace talvoret::platform
