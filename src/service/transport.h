// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The service's ends of real lines: a pseudo-terminal whose slave the client
// opens, or a TCP connection accepted on a loopback address.

#include <cstdint>
#include <string>

#include "platform/serial_device.h"

namespace talvoret::service {

// A non-blocking descriptor as a serial end. Owns the descriptor.
class FdSerialDevice final : public platform::SerialDevice {
 public:
  // `ptyPackets`: `fd` is a pseudo-terminal master in packet mode.
  explicit FdSerialDevice(int fd, bool ptyPackets = false) : fd_(fd), packets_(ptyPackets) {}
  ~FdSerialDevice() override;
  FdSerialDevice(const FdSerialDevice&) = delete;
  FdSerialDevice& operator=(const FdSerialDevice&) = delete;

  int Write(const uint8_t* data, size_t count) override;
  // -1 once the far end has closed a socket.
  int Read(uint8_t* data, size_t capacity) override;
  bool HasInput() override;
  bool WaitForInput(int64_t timeoutMicros) override;
  int fd() const { return fd_; }
  // Releases the descriptor without closing it.
  int Release();
  // Packet mode: the client flushed its input after it had written to this
  // end, as it does each time it opens the port. The line was closed and
  // opened again, perhaps too fast for a hang-up to show; what follows
  // belongs to the next session and is left unread.
  bool reopened() const { return reopened_; }

 private:
  int fd_;
  bool packets_ = false;
  bool reopened_ = false;
  bool heard_ = false;  // the far end has written something
};

struct Pty {
  int master = -1;
  std::string slavePath;
};
// Creates a pseudo-terminal in raw mode; the master is non-blocking. Returns
// false with `error` set on failure.
bool OpenPty(Pty* pty, std::string* error);
// True while some process holds the slave open.
bool PtyPeerPresent(int master);
// Packet mode on a master (for FdSerialDevice's `ptyPackets`).
bool SetPtyPacketMode(int master);

// Listens on HOST:PORT; HOST must be a loopback address. `boundPort`
// receives the port (useful with port 0). Returns the descriptor or -1.
int ListenLoopback(const std::string& hostPort, int* boundPort, std::string* error);
// As ListenLoopback; with `outsideAllowed` any numeric address (`outside`
// then tells whether it reaches beyond this machine: 0.0.0.0 and [::] do).
int Listen(const std::string& hostPort, bool outsideAllowed, int* boundPort, bool* outside,
           std::string* error);
// Accepts one connection (non-blocking descriptor), -1 when none is waiting.
int AcceptConnection(int listener);

}  // namespace talvoret::service
