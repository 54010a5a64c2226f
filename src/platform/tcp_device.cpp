// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/tcp_device.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/system_errors.h"
#include "platform/termios_device.h"

namespace talvoret::platform {
namespace {

// Sends to a peer that has gone must fail, not kill the program.
class TcpDevice final : public FdDevice {
 public:
  // `tty` keeps its default of false, so a read of 0 bytes counts as the end of the stream.
  explicit TcpDevice(int fd) : FdDevice(fd) {}
  int Write(const uint8_t* data, size_t count) override {
    if (count == 0) return 0;
    const ssize_t n = send(fd(), data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    // A full send buffer or a signal means nothing was accepted now: the caller still holds the
    // bytes and may offer them again.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
  }
};

// A connected socket, or -1 with `reason` set.
int ConnectOne(const addrinfo* address, int64_t timeoutMicros, std::string& reason) {
  // Non-blocking from the start, so connect() returns with EINPROGRESS and the poll below can
  // limit the wait.
  const int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        address->ai_protocol);
  if (fd < 0) {
    reason = SystemErrorText(errno);
    return -1;
  }
  if (connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      reason = SystemErrorText(errno);
      close(fd);
      return -1;
    }
    // The socket turns writable whether the connection succeeded or failed; SO_ERROR then tells
    // which, with 0 for success. The timeout is cut to whole milliseconds: 5,000,000 µs gives
    // 5000.
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, static_cast<int>(timeoutMicros / 1000));
    int error = 0;
    socklen_t length = sizeof error;
    if (ready <= 0) {
      error = ETIMEDOUT;
    } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      error = errno;
    }
    if (error != 0) {
      reason = SystemErrorText(error);
      close(fd);
      return -1;
    }
  }
  // Small writes leave at once instead of being gathered. The result is ignored because the line
  // works without this.
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

bool IsTcpDevice(const std::string& device) {
  return device.compare(0, std::strlen(kTcpPrefix), kTcpPrefix) == 0;
}

bool ParseTcpDevice(const std::string& device, std::string& host, std::string& port) {
  if (!IsTcpDevice(device)) return false;
  const std::string rest = device.substr(std::strlen(kTcpPrefix));
  // The last colon divides host from port, since an IPv6 address has colons of its own:
  // "[::1]:2323" gives "[::1]" and "2323", and the brackets are then removed for getaddrinfo.
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= rest.size()) return false;
  host = rest.substr(0, colon);
  port = rest.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // "[]" passes the earlier checks and is empty only once its brackets are gone.
  if (host.empty()) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return port.size() <= 5;
}

OpenResult OpenTcp(const OpenRequest& request, int64_t connectTimeoutMicros) {
  OpenResult result;
  result.status = OpenResult::Status::OpenFailed;
  std::string host, port;
  if (!ParseTcpDevice(request.device, host, port)) {
    result.reason = "n'est pas de la forme tcp:HÔTE:PORT";
    return result;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses);
  if (status != 0) {
    result.reason = std::string("hôte introuvable (") + gai_strerror(status) + ")";
    return result;
  }
  int fd = -1;
  // Addresses are tried in the resolver's order until one connects, each with the full timeout. If
  // all fail, the reason is that of the last one tried.
  for (const addrinfo* a = addresses; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ConnectOne(a, connectTimeoutMicros, result.reason);
  }
  freeaddrinfo(addresses);
  if (fd < 0) return result;
  // An earlier address may have failed and left its reason behind.
  result.reason.clear();
  result.status = OpenResult::Status::Ok;
  result.device = std::make_unique<TcpDevice>(fd);
  return result;
}

}  // namespace talvoret::platform
