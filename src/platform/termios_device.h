// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serial lines on file descriptors: a tty (real device or pseudo-terminal)
// configured through termios, and the shared non-blocking, poll()-based
// reading that the TCP line also uses.

#include <termios.h>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/serial_device.h"
#include "platform/uucp_lock.h"

namespace talvoret::platform {

// A non-blocking descriptor. Input is looked at with poll() and a read of
// its own, never with FIONREAD (which lags on a pty and stops at 4095).
// A raw tty with VMIN=0 and VTIME=0 reads 0 bytes when it is merely empty;
// it shows a hang-up by poll's POLLHUP or by EIO (a pty whose other side
// closed). On a socket a read of 0 is the end of the stream. Once the far
// end has gone, the line reads as silence and a wait sleeps its whole time
// rather than return at once; the line is looked at again after each such
// wait.
class FdDevice : public SerialDevice {
 public:
  // Puts `fd` in non-blocking mode and owns it. `tty`: reads of 0 bytes
  // mean an empty line, not its end.
  explicit FdDevice(int fd, bool tty = false);
  ~FdDevice() override;
  FdDevice(const FdDevice&) = delete;
  FdDevice& operator=(const FdDevice&) = delete;

  int Write(const uint8_t* data, size_t count) override;
  int Read(uint8_t* data, size_t capacity) override;
  bool HasInput() override;
  bool WaitForInput(int64_t timeoutMicros) override;

  bool LineLost() const override { return lost_; }
  // TIOCOUTQ on a tty, the same request (SIOCOUTQ) on a socket.
  int OutputQueued() override;

  int fd() const { return fd_; }
  bool hungUp() const { return hungUp_; }

 private:
  bool Fill();
  // One read() into `data`: the count, 0 when nothing is there, -1 once
  // the line has gone (and hungUp_ is set).
  int ReadOnce(uint8_t* data, size_t capacity);

  int fd_;
  bool tty_;
  bool hungUp_ = false;
  // A hang-up was seen once: the line is not waited on as if still there.
  bool lost_ = false;
  uint8_t lookahead_[512];
  size_t lookaheadStart_ = 0;
  size_t lookaheadEnd_ = 0;
};

class TermiosDevice final : public FdDevice {
 public:
  TermiosDevice(int fd, UucpLock lock, bool pseudoTerminal)
      : FdDevice(fd, true), lock_(std::move(lock)), pseudoTerminal_(pseudoTerminal) {}

  bool DeliversAtOnce() const override { return pseudoTerminal_; }

 private:
  UucpLock lock_;
  bool pseudoTerminal_;
};

// The termios speed constant for a rate in bit/s; B0 when unsupported.
speed_t SpeedConstant(int32_t bitsPerSecond);

// Fills `tio` for a raw line at the request's speed and framing: no
// handshake, no echo, receiver on, modem lines ignored. False when the
// speed is not supported.
bool ConfigureTermios(termios& tio, int32_t speed, Framing framing);

// Opens a tty path, taking its lock in `lockDirectory` first.
OpenResult OpenTermios(const OpenRequest& request, const std::string& lockDirectory);

}  // namespace talvoret::platform
