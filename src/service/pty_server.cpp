// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/pty_server.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

#include "platform/clock.h"
#include "service/service.h"
#include "service/transport.h"

namespace talvoret::service {
namespace {

constexpr long kPeerLookMicros = 2'000;

}  // namespace

void ServePtyForever(int master, const ServiceConfig& config) {
  platform::RealClock clock;
  for (;;) {
    if (!PtyPeerPresent(master)) {
      // A master without a slave polls as hung up at once: look again soon.
      const timespec nap{0, kPeerLookMicros * 1000};
      nanosleep(&nap, nullptr);
      continue;
    }
    FdSerialDevice device(master);
    Service svc(config, device);
    svc.log().SetKeep(false);
    for (;;) {
      svc.Run(clock.NowMicros());
      if (svc.lineClosed()) break;
      const int64_t delay =
          std::clamp<int64_t>(svc.NextWakeMicros() - clock.NowMicros(), 0, 50'000);
      // Output the line did not take goes on as soon as it can.
      pollfd p{master, static_cast<short>(POLLIN | (svc.outputBlocked() ? POLLOUT : 0)), 0};
      ::poll(&p, 1, static_cast<int>((delay + 999) / 1000));
      if (p.revents & POLLHUP) {
        svc.Run(clock.NowMicros());  // what the client wrote before it closed
        svc.LineDropped(clock.NowMicros());
        break;
      }
    }
    device.Release();
  }
}

}  // namespace talvoret::service
