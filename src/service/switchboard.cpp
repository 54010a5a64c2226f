// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/switchboard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "service/service.h"
#include "service/transport.h"

namespace talvoret::service {
namespace {

constexpr int64_t kLongestWaitMicros = 200'000;
// A pseudo-terminal without a client polls as hung up at once: look again
// this soon, so that a client's call is answered without delay.
constexpr int64_t kPtyLookMicros = 2'000;
// Failed logins are forgotten after that long without another.
constexpr int64_t kFailureMemoryMicros = 15LL * 60 * 1'000'000;

}  // namespace

struct Switchboard::Call {
  int number = 0;
  int fd = -1;
  Kind kind = Kind::Connection;
  std::string caller;
  bool refused = false;  // answered with the refusal: beyond maxCalls
  int failuresCounted = 0;
  int acceptedCounted = 0;
  std::unique_ptr<FdSerialDevice> owned;  // a connection's or pseudo-terminal's end
  platform::SerialDevice* device = nullptr;
  std::unique_ptr<Service> service;
};

Switchboard::Switchboard(Options options, std::function<ServiceConfig()> configForCall,
                         ServiceLog::Sink sink)
    : options_(options), configForCall_(std::move(configForCall)), sink_(std::move(sink)) {}

Switchboard::~Switchboard() {
  const int64_t now = clock_.NowMicros();
  for (auto& call : calls_) Finish(*call, now);
  for (int fd : listeners_) ::close(fd);
}

void Switchboard::AddListener(int fd) { listeners_.push_back(fd); }
void Switchboard::AddPty(int master) { ptys_.push_back(master); }
void Switchboard::AddLine(std::unique_ptr<platform::SerialDevice> device, int fd,
                          std::string name, EquipmentKind equipment) {
  lines_.push_back({std::move(device), fd, std::move(name), equipment});
}

int Switchboard::callsNow() const {
  // A real line serves its own callers, beside the limit.
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [](const auto& c) {
    return !c->refused && c->kind != Kind::Line;
  }));
}

void Switchboard::Note(const std::string& text) {
  if (sink_) sink_(LogEvent{clock_.NowMicros(), text});
}

std::string Switchboard::CallerOf(int fd, Kind kind) {
  if (kind == Kind::Pty) return "pseudo-terminal";
  if (kind == Kind::Line) return "line " + std::to_string(fd);
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  char text[INET6_ADDRSTRLEN] = "?";
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
    if (peer.ss_family == AF_INET)
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    else if (peer.ss_family == AF_INET6)
      ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
  }
  return text;
}

void Switchboard::StartCall(int fd, Kind kind, Line* line) {
  const bool pty = kind == Kind::Pty;
  const int busy = callsNow();
  const int refused = static_cast<int>(calls_.size()) - busy;
  auto call = std::make_unique<Call>();
  call->number = nextNumber_++;
  call->fd = fd;
  call->kind = kind;
  call->caller = CallerOf(fd, kind);
  ServiceConfig config = configForCall_();
  const int64_t now = clock_.NowMicros();
  for (auto it = failures_.begin(); it != failures_.end();)
    it = now - it->second.lastMicros > kFailureMemoryMicros ? failures_.erase(it) : std::next(it);
  if (auto it = failures_.find(call->caller); it != failures_.end())
    config.earlierLoginFailures = it->second.count;
  // A real line is always served: its caller dialled this number.
  if (kind != Kind::Line && busy >= options_.maxCalls) {
    if (refused >= options_.maxRefused) {
      Note("line " + std::to_string(call->number) + ": every line busy, disconnected");
      if (kind == Kind::Connection) ::close(fd);
      return;
    }
    call->refused = true;
    config.full = true;
    // A refused caller is not kept waiting long.
    const int64_t quick = 30'000'000;
    config.timings.idleHangUpMicros = config.timings.idleHangUpMicros > 0
                                          ? std::min(config.timings.idleHangUpMicros, quick)
                                          : quick;
  }
  if (kind == Kind::Line) {
    call->device = line->device.get();
    call->caller = line->name;
    config.equipment = line->equipment;
    config.timings.idleOutsideCalls = false;
  } else {
    call->owned = std::make_unique<FdSerialDevice>(fd, pty);
    call->device = call->owned.get();
  }
  call->service = std::make_unique<Service>(std::move(config), *call->device);
  ServiceLog& log = call->service->log();
  // The program writes its log and never reads it back.
  log.SetKeep(false);
  if (sink_) {
    const std::string mark = "[" + std::to_string(call->number) + "] ";
    log.SetSink([sink = sink_, mark](const LogEvent& e) { sink(LogEvent{e.micros, mark + e.text}); });
  }
  Note("line " + std::to_string(call->number) +
       (pty                    ? ": pseudo-terminal opened"
        : kind == Kind::Line ? ": serving " + call->caller
                             : ": connected from " + call->caller) +
       (call->refused ? " (every line busy: refused)" : ""));
  calls_.push_back(std::move(call));
}

void Switchboard::Accept(int listener) {
  for (;;) {
    const int fd = AcceptConnection(listener);
    if (fd < 0) return;
    StartCall(fd, Kind::Connection);
  }
}

void Switchboard::CountLogins(Call& call, int64_t now) {
  const Service& service = *call.service;
  // Counted as they happen: the same caller may call again at once.
  if (service.loginFailures() > call.failuresCounted) {
    Failures& f = failures_[call.caller];
    f.count += service.loginFailures() - call.failuresCounted;
    f.lastMicros = now;
    call.failuresCounted = service.loginFailures();
  }
  if (service.loginsAccepted() > call.acceptedCounted) {
    failures_.erase(call.caller);
    call.acceptedCounted = service.loginsAccepted();
  }
}

bool Switchboard::Step(Call& call, int64_t now) {
  Service& service = *call.service;
  service.Run(now);
  CountLogins(call, now);
  if (service.lineClosed()) return false;
  // A real line's equipment hangs up itself and waits for the next call.
  if (service.hungUp() && call.kind != Kind::Line) return false;
  if (call.owned && call.owned->reopened()) {
    // Closed and opened again between two polls: as after a hang-up, the
    // next opening is a new session.
    service.LineDropped(now);
    return false;
  }
  return true;
}

void Switchboard::Finish(Call& call, int64_t now) {
  if (!call.service) return;
  if (!call.service->lineClosed()) call.service->LineDropped(now);
  callsEnded_ += call.service->callsEnded();
  CountLogins(call, now);
  if (call.kind == Kind::Connection) ++connectionsEnded_;
  const bool failed = call.kind == Kind::Line && call.service->lineClosed();
  call.service.reset();
  if (failed) {
    // Its device failed (unplugged, gone): it is not served again.
    for (Line& l : lines_)
      if (l.fd == call.fd && l.device) {
        Note("line " + l.name + ": the device failed; no longer served");
        l.device.reset();
      }
  }
  if (call.kind == Kind::Pty)
    call.owned->Release();  // the pseudo-terminal lives on for the next client
  call.owned.reset();       // closes a connection
  call.device = nullptr;
  Note("line " + std::to_string(call.number) + ": ended");
}

void Switchboard::Run(int signalFd, const std::function<bool(int signal)>& onSignal) {
  for (;;) {
    int64_t now = clock_.NowMicros();
    for (auto& call : calls_)
      if (!Step(*call, now)) Finish(*call, now);
    calls_.erase(std::remove_if(calls_.begin(), calls_.end(), [](const auto& c) { return !c->service; }),
                 calls_.end());
    // A real line is served again as soon as its call is over.
    for (Line& l : lines_) {
      if (!l.device) continue;
      const bool inCall = std::any_of(calls_.begin(), calls_.end(),
                                      [&l](const auto& c) { return c->fd == l.fd; });
      if (!inCall) StartCall(l.fd, Kind::Line, &l);
    }
    if (options_.once) {
      int ended = callsEnded_ + connectionsEnded_;
      for (const auto& call : calls_) ended += call->service->callsEnded();
      if (ended > 0) return;
    }

    // What to wait for: the stop signal, the listeners, the pseudo-terminals
    // without a call, every call's descriptor.
    std::vector<pollfd> fds;
    fds.push_back({signalFd, POLLIN, 0});
    for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
    std::vector<int> idlePtys;
    for (int master : ptys_) {
      const bool inCall = std::any_of(calls_.begin(), calls_.end(),
                                      [master](const auto& c) { return c->fd == master; });
      if (!inCall) idlePtys.push_back(master);
    }
    int64_t wait = kLongestWaitMicros;
    if (!idlePtys.empty()) wait = std::min(wait, kPtyLookMicros);
    const size_t firstCall = fds.size();
    for (auto& call : calls_) {
      const short events =
          static_cast<short>(POLLIN | (call->service->outputBlocked() ? POLLOUT : 0));
      fds.push_back({call->fd, events, 0});
      wait = std::min(wait, call->service->NextWakeMicros() - now);
    }
    wait = std::max<int64_t>(wait, 0);
    ::poll(fds.data(), fds.size(), static_cast<int>((wait + 999) / 1000));
    now = clock_.NowMicros();

    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info) &&
          onSignal(static_cast<int>(info.ssi_signo)))
        return;
    }
    for (size_t i = 0; i < calls_.size(); ++i) {
      Call& call = *calls_[i];
      if (call.kind == Kind::Pty && (fds[firstCall + i].revents & POLLHUP)) {
        call.service->Run(now);  // what the client wrote before it closed
        Finish(call, now);
      }
    }
    calls_.erase(std::remove_if(calls_.begin(), calls_.end(), [](const auto& c) { return !c->service; }),
                 calls_.end());
    for (size_t i = 0; i < listeners_.size(); ++i)
      if (fds[1 + i].revents & POLLIN) Accept(listeners_[i]);
    for (int master : idlePtys)
      if (PtyPeerPresent(master)) StartCall(master, Kind::Pty);
  }
}

}  // namespace talvoret::service
