// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A serial line as the host offers it: a real device or pseudo-terminal
// (termios), a TCP connection to a terminal emulator or serial bridge, or an
// in-memory pair for tests.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace talvoret::platform {

enum class Framing { SevenEvenOne, EightNoneOne };

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Writes what the device accepts now; returns that count, or -1 on error.
  virtual int Write(const uint8_t* data, size_t count) = 0;
  // Reads what is waiting, without blocking; 0 when nothing is, -1 on error.
  virtual int Read(uint8_t* data, size_t capacity) = 0;
  // True when a Read would return at least one byte now.
  virtual bool HasInput() = 0;
  // Blocks for at most `timeoutMicros` until input is there; true if it is.
  virtual bool WaitForInput(int64_t timeoutMicros) = 0;
  // True once the far end has gone: the device hung up (EIO, POLLHUP) or the
  // connection was closed. A merely silent line is not lost.
  virtual bool LineLost() const { return false; }
  // Bytes written but not yet gone from the host's side of the line, or -1
  // when the device cannot tell.
  virtual int OutputQueued() { return -1; }
  // What the device accepted is already the far end's to read, even after a
  // hang-up: a pseudo-terminal, whose other side is a program, not a modem
  // or terminal that still has to pass it on.
  virtual bool DeliversAtOnce() const { return false; }
};

struct OpenRequest {
  std::string device;  // path, or tcp:HOST:PORT
  int32_t speed = 1200;
  Framing framing = Framing::SevenEvenOne;
  size_t inputQueue = 10000;
  size_t outputQueue = 4096;
};

struct OpenResult {
  enum class Status { Ok, OpenFailed, ConfigurationFailed };
  Status status = Status::OpenFailed;
  std::string reason;  // the host's explanation, empty when it gave none
  std::unique_ptr<SerialDevice> device;
};

class SerialDeviceFactory {
 public:
  virtual ~SerialDeviceFactory() = default;
  virtual OpenResult Open(const OpenRequest& request) = 0;
};

}  // namespace talvoret::platform
