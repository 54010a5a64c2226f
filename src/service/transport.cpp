// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace talvoret::service {

FdSerialDevice::~FdSerialDevice() {
  // A descriptor given up through Release is -1 by now and stays open for its new owner.
  if (fd_ >= 0) ::close(fd_);
}

int FdSerialDevice::Release() {
  const int fd = fd_;
  // From here on Write and Read return -1 and the input tests return false.
  fd_ = -1;
  return fd;
}

// May write less than `count`, and returns 0 when the descriptor has no room: the caller keeps the
// rest and tries again. Only -1 is a failure.
int FdSerialDevice::Write(const uint8_t* data, size_t count) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t n = ::write(fd_, data, count);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

int FdSerialDevice::Read(uint8_t* data, size_t capacity) {
  if (fd_ < 0) return -1;
  // Once a reopening is seen, this device reads nothing more, so the next session's bytes stay in
  // the descriptor.
  if (reopened_) return 0;
  uint8_t packet[4096];
  for (;;) {
    if (packets_) {
      // Each read is one status byte, or TIOCPKT_DATA then the data.
      const ssize_t n = ::read(fd_, packet, std::min(sizeof packet, capacity + 1));
      if (n > 1 && packet[0] == TIOCPKT_DATA) {
        std::memcpy(data, packet + 1, static_cast<size_t>(n - 1));
        heard_ = true;
        return static_cast<int>(n - 1);
      }
      if (n == 1 && packet[0] != TIOCPKT_DATA) {
        // A flush seen before the client has written is the one of its first opening, and is
        // skipped like other status changes. After data, it marks a new opening.
        if ((packet[0] & TIOCPKT_FLUSHREAD) != 0 && heard_) {
          reopened_ = true;
          return 0;
        }
        continue;
      }
      if (n == 1) return 0;
      if (n == 0) return -1;
      if (errno == EINTR) continue;
      // A master whose slave is closed reads EIO. That counts as no data, not as the end;
      // PtyPeerPresent tells whether a client is there.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EIO) return 0;
      return -1;
    }
    const ssize_t n = ::read(fd_, data, capacity);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return -1;  // end of stream
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno == EIO) return 0;  // pseudo-terminal without a peer: nothing to read
    return -1;
  }
}

bool FdSerialDevice::HasInput() { return WaitForInput(0); }

bool FdSerialDevice::WaitForInput(int64_t timeoutMicros) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  // Rounded up, so that a short wait does not become a busy loop: 1 microsecond waits 1 ms, 1500
  // wait 2 ms. Zero or less only looks, since poll() would take a negative time as endless.
  const int ms = timeoutMicros <= 0 ? 0 : static_cast<int>((timeoutMicros + 999) / 1000);
  return ::poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
}

bool OpenPty(Pty* pty, std::string* error) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The slave can be opened only after both grantpt and unlockpt. The error text is made before
  // close(), which may change errno.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    if (error) *error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) ::close(master);
    return false;
  }
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0) {
    if (error) *error = "cannot name the pseudo-terminal";
    ::close(master);
    return false;
  }
  // Raw from the start: the line discipline must not echo or translate what
  // the service writes before the client has set up the port.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The slave is closed again after the setting, so that this process does not count as the client
  // in PtyPeerPresent.
  if (slave >= 0) {
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(slave, TCSANOW, &t);
    }
    ::close(slave);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  pty->master = master;
  pty->slavePath = name;
  return true;
}

bool PtyPeerPresent(int master) {
  // POLLHUP is reported without being asked for. On Linux a master shows it only once a slave has
  // been opened and closed, which OpenPty has already done. A failing poll() counts as no peer.
  pollfd p{master, POLLIN, 0};
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & POLLHUP) == 0;
}

bool SetPtyPacketMode(int master) {
  // Each later read of the master starts with a status byte, so its FdSerialDevice must be built
  // with `ptyPackets` true.
  int on = 1;
  return ::ioctl(master, TIOCPKT, &on) == 0;
}

int ListenLoopback(const std::string& hostPort, int* boundPort, std::string* error) {
  return Listen(hostPort, false, boundPort, nullptr, error);
}

int Listen(const std::string& hostPort, bool outsideAllowed, int* boundPort, bool* outside,
           std::string* error) {
  if (outside) *outside = false;
  // The last colon separates the port, so "[::1]:8000" gives "[::1]" and "8000". Without a colon
  // the whole text is a port on 127.0.0.1.
  const size_t colon = hostPort.rfind(':');
  std::string host = colon == std::string::npos ? "127.0.0.1" : hostPort.substr(0, colon);
  const std::string port = colon == std::string::npos ? hostPort : hostPort.substr(colon + 1);
  if (host.empty() || host == "localhost") host = "127.0.0.1";
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  char* end = nullptr;
  const long p = std::strtol(port.c_str(), &end, 10);
  // The end test refuses trailing text such as "80x"; an empty port needs its own test, as strtol
  // would leave `end` at the terminator. Port 0 is allowed and lets the system choose.
  if (port.empty() || *end != '\0' || p < 0 || p > 65535) {
    if (error) *error = "bad port: " + port;
    return -1;
  }
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = AF_INET;
  in_addr a4{};
  in6_addr a6{};
  if (::inet_pton(AF_INET, host.c_str(), &a4) == 1) {
    if ((ntohl(a4.s_addr) >> 24) != 127) {
      if (!outsideAllowed) {
        if (error) *error = "not a loopback address: " + host;
        return -1;
      }
      if (outside) *outside = true;
    }
    auto* sin = reinterpret_cast<sockaddr_in*>(&addr);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(static_cast<uint16_t>(p));
    sin->sin_addr = a4;
    len = sizeof *sin;
  } else if (::inet_pton(AF_INET6, host.c_str(), &a6) == 1) {
    // Only ::1 passes here; an IPv4-mapped loopback address counts as outside.
    if (!IN6_IS_ADDR_LOOPBACK(&a6)) {
      if (!outsideAllowed) {
        if (error) *error = "not a loopback address: " + host;
        return -1;
      }
      if (outside) *outside = true;
    }
    family = AF_INET6;
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&addr);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(static_cast<uint16_t>(p));
    sin6->sin6_addr = a6;
    len = sizeof *sin6;
  } else {
    if (error) *error = (outsideAllowed ? "not a numeric address: " : "not a loopback address: ") + host;
    return -1;
  }
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (error) *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  // Lets a restarted service bind its port while old connections linger in TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    if (error) *error = "cannot listen on " + hostPort + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  sockaddr_storage bound{};
  socklen_t blen = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &blen);
  // The port is read back from the socket, because a request for port 0 does not tell which one
  // was given.
  if (boundPort) {
    *boundPort = bound.ss_family == AF_INET6
                     ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                     : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  }
  return fd;
}

int AcceptConnection(int listener) {
  // Linux does not pass the listener's non-blocking mode on to accepted sockets, so it is asked
  // for here.
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) {
    // Small writes go out at once instead of waiting to be merged.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

}  // namespace talvoret::service
