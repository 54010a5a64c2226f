#include "service/pty_server.h"

#include <poll.h>

#include <algorithm>

#include "platform/clock.h"
#include "service/service.h"
#include "service/transport.h"

namespace talvoret::service {

void ServePtyForever(int master, const ServiceConfig& config) {
  platform::RealClock clock;
  for (;;) {
    pollfd wait{master, POLLIN, 0};
    ::poll(&wait, 1, 50);
    if (!PtyPeerPresent(master)) continue;
    FdSerialDevice device(master);
    Service svc(config, device);
    for (;;) {
      svc.Run(clock.NowMicros());
      if (svc.lineClosed()) break;
      const int64_t delay =
          std::clamp<int64_t>(svc.NextWakeMicros() - clock.NowMicros(), 0, 50'000);
      pollfd p{master, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>((delay + 999) / 1000));
      if (p.revents & POLLHUP) {
        svc.LineDropped(clock.NowMicros());
        break;
      }
    }
    device.Release();
  }
}

}  // namespace talvoret::service
