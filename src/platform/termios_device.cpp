// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/termios_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/system_errors.h"

namespace talvoret::platform {
namespace {

// Opens and configures serial ttys, and gives descriptor-based lines their non-blocking input and
// output. OpenTermios takes the lock, opens the path, sets raw mode and returns a device that
// holds both descriptor and lock. Input passes through a small lookahead buffer: the polling
// methods may fill it to tell waiting bytes from a hang-up, and Read empties it before going back
// to the descriptor. One flag silences a hung-up line until a wait has been slept out; a second
// one, once set, stays set.
timespec ToTimespec(int64_t micros) {
  if (micros < 0) micros = 0;
  return timespec{static_cast<time_t>(micros / 1'000'000),
                  static_cast<long>((micros % 1'000'000) * 1000)};
}

std::string OpenFailureReason(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      // A missing path and a missing driver mean the same to the user, so ENOENT does not get its
      // usual "n'existe pas" here.
      return SystemErrorText(ENODEV);
    case EACCES:
    case EPERM:
      return SystemErrorText(EACCES) + " (l'utilisateur doit être du groupe dialout)";
    default:
      return SystemErrorText(error);
  }
}

// Unix98 pseudo-terminals: slaves (majors 136-143) and the multiplexer.
bool IsPseudoTerminal(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned maj = major(st.st_rdev);
  return (maj >= 136 && maj <= 143) || (maj == 5 && minor(st.st_rdev) == 2) || maj == 128;
}

}  // namespace

FdDevice::FdDevice(int fd, bool tty) : fd_(fd), tty_(tty) {
  const int flags = fcntl(fd_, F_GETFL);
  // A descriptor already opened non-blocking, as OpenTermios does, needs no second call.
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

FdDevice::~FdDevice() {
  if (fd_ >= 0) close(fd_);
}

int FdDevice::Write(const uint8_t* data, size_t count) {
  if (count == 0) return 0;
  const ssize_t n = write(fd_, data, count);
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return -1;
}

int FdDevice::OutputQueued() {
  // Nothing more will drain from a hung-up line, so it reports an empty queue rather than an
  // unknown one.
  if (hungUp_) return 0;
  int queued = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return -1;
  return queued;
}

int FdDevice::ReadOnce(uint8_t* data, size_t capacity) {
  if (hungUp_) return -1;
  const ssize_t n = read(fd_, data, capacity);
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  // An empty raw tty reads 0; a hung-up one is seen by the next poll.
  if (n == 0 && tty_) return 0;
  // Reached at the end of a socket's stream or on a real read error such as EIO. From here reads
  // return -1 without touching the descriptor until WaitForInput clears hungUp_.
  hungUp_ = lost_ = true;
  return -1;
}

// Reads only when the lookahead is used up, so unread bytes are not overwritten. False covers both
// an empty line and a lost one; ReadOnce has set the flags in the second case.
bool FdDevice::Fill() {
  if (lookaheadStart_ < lookaheadEnd_) return true;
  lookaheadStart_ = lookaheadEnd_ = 0;
  const int n = ReadOnce(lookahead_, sizeof lookahead_);
  if (n <= 0) return false;
  lookaheadEnd_ = static_cast<size_t>(n);
  return true;
}

int FdDevice::Read(uint8_t* data, size_t capacity) {
  // A zero-byte read() would return 0, which ReadOnce takes for the end of the stream on a socket.
  if (capacity == 0) return 0;
  size_t taken = 0;
  if (lookaheadStart_ < lookaheadEnd_) {
    // Buffered bytes are returned alone, even when there is room for more: with 5 buffered and a
    // capacity of 100 the result is 5, and the next call goes to the descriptor.
    taken = std::min(capacity, lookaheadEnd_ - lookaheadStart_);
    std::memcpy(data, lookahead_ + lookaheadStart_, taken);
    lookaheadStart_ += taken;
    return static_cast<int>(taken);
  }
  return ReadOnce(data, capacity);
}

bool FdDevice::HasInput() {
  if (lookaheadStart_ < lookaheadEnd_) return true;
  if (hungUp_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  // poll() also reports a closed socket as readable, so only an actual read shows whether bytes
  // are there.
  if (Fill()) return true;
  // Bytes still waiting come first; after them a hang-up is the end.
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) hungUp_ = lost_ = true;
  return false;
}

bool FdDevice::WaitForInput(int64_t timeoutMicros) {
  if (lookaheadStart_ < lookaheadEnd_) return true;
  const timespec timeout = ToTimespec(timeoutMicros);
  if (!hungUp_) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ppoll(&p, 1, &timeout, nullptr);
    // A signal ends the wait early and looks like a timeout to the caller.
    if (ready <= 0) return false;
    // Readable and still there: the caller's read takes the bytes.
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return true;
    // Bytes received before the hang-up are still delivered; the line is marked lost only when
    // none are left.
    if (Fill()) return true;
    hungUp_ = lost_ = true;
  }
  // poll() would return at once on a hung-up line: sleep instead, then
  // look again (a pty's other side may come back).
  nanosleep(&timeout, nullptr);
  // Lets the next call poll the descriptor again. lost_ stays set, so LineLost still tells that a
  // hang-up happened.
  hungUp_ = false;
  return false;
}

speed_t SpeedConstant(int32_t bitsPerSecond) {
  switch (bitsPerSecond) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      // To termios B0 is a request to hang up, not a rate, so ConfigureTermios refuses it before
      // any speed is set.
      return B0;
  }
}

bool ConfigureTermios(termios& tio, int32_t speed, Framing framing) {
  const speed_t constant = SpeedConstant(speed);
  if (constant == B0) return false;
  cfmakeraw(&tio);
  // cfmakeraw leaves IXOFF, IXANY and INPCK as they were, so they are cleared here.
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP);
  // CS7 and CS8 are values inside the CSIZE field, not separate flags: without clearing it first,
  // CS7 added to an old CS8 would remain CS8.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= CREAD | CLOCAL;
  // PARENB with PARODD cleared means even parity.
  tio.c_cflag |= framing == Framing::SevenEvenOne ? (CS7 | PARENB) : CS8;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, constant);
  cfsetospeed(&tio, constant);
  return true;
}

OpenResult OpenTermios(const OpenRequest& request, const std::string& lockDirectory) {
  OpenResult result;
  UucpLock lock;
  if (!lock.Acquire(lockDirectory, request.device, result.reason)) {
    result.status = OpenResult::Status::OpenFailed;
    return result;
  }
  // O_NOCTTY keeps the line from becoming the program's controlling terminal, and O_NONBLOCK keeps
  // open() from waiting for a modem's carrier.
  const int fd = open(request.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    result.status = OpenResult::Status::OpenFailed;
    result.reason = OpenFailureReason(errno);
    return result;
  }
  // The device owns the descriptor from here on, so the early returns below close it without a
  // close() of their own.
  auto device = std::make_unique<TermiosDevice>(fd, std::move(lock), IsPseudoTerminal(fd));

  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    result.status = OpenResult::Status::ConfigurationFailed;
    result.reason = SystemErrorText(errno);
    return result;
  }
  if (!ConfigureTermios(tio, request.speed, request.framing)) {
    result.status = OpenResult::Status::ConfigurationFailed;
    result.reason = "vitesse non prise en charge: " + std::to_string(request.speed) + " bit/s";
    return result;
  }
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    // Saved first, because the calls in the check below may overwrite errno.
    const int error = errno;
    // A pseudo-terminal keeps 8 bits without parity whatever it is told,
    // and the call may then report EINVAL although the rest took effect.
    // The 7-bit behaviour is done in software above this layer.
    termios applied{};
    const bool ptyKeptTheRest =
        error == EINVAL && IsPseudoTerminal(fd) && tcgetattr(fd, &applied) == 0 &&
        cfgetospeed(&applied) == cfgetospeed(&tio) && (applied.c_lflag & (ICANON | ECHO)) == 0;
    if (!ptyKeptTheRest) {
      result.status = OpenResult::Status::ConfigurationFailed;
      result.reason = SystemErrorText(error);
      return result;
    }
  }
  // Like a freshly opened port: nothing stale waiting.
  tcflush(fd, TCIFLUSH);
  result.status = OpenResult::Status::Ok;
  result.device = std::move(device);
  return result;
}

}  // namespace talvoret::platform
