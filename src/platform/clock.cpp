// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock.h"

#include <algorithm>
#include <ctime>
#include <limits>

#include "platform/serial_device.h"

namespace talvoret::platform {
namespace {

int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

}  // namespace

// The origin makes a new clock's time start near 0.
RealClock::RealClock() : origin_(MonotonicMicros()) {}

int64_t RealClock::NowMicros() { return MonotonicMicros() - origin_; }

void RealClock::WaitUntil(int64_t deadlineMicros, SerialDevice* device) {
  const int64_t remaining = deadlineMicros - NowMicros();
  if (remaining <= 0) return;
  if (device != nullptr) {
    device->WaitForInput(remaining);
    return;
  }
  // For example, 2,500,000 microseconds left become 2 s and 500,000,000 ns; tv_nsec has to stay
  // below one second.
  timespec ts{static_cast<time_t>(remaining / 1'000'000),
              static_cast<long>((remaining % 1'000'000) * 1000)};
  nanosleep(&ts, nullptr);
}

void VirtualClock::RemoveActor(VirtualActor* actor) {
  actors_.erase(std::remove(actors_.begin(), actors_.end(), actor), actors_.end());
}

void VirtualClock::RunActors() {
  // An actor may add or remove actors while it runs: iterate over a copy.
  const auto actors = actors_;
  for (VirtualActor* actor : actors) actor->Run(now_);
}

void VirtualClock::WaitUntil(int64_t deadlineMicros, SerialDevice* device) {
  for (;;) {
    // Actors run before both checks, so input they produce at the current time ends the wait
    // before time moves, even with the deadline already reached.
    RunActors();
    if (device != nullptr && device->HasInput()) return;
    if (now_ >= deadlineMicros) return;
    int64_t next = deadlineMicros;
    for (VirtualActor* actor : actors_) next = std::min(next, actor->NextWakeMicros());
    // Time moves by at least 1, so an actor whose wake time is past cannot stall the loop. From
    // 1000 with a deadline of 5000, a wake at 3000 gives 3000, a wake at 900 gives 1001.
    now_ = std::max(next, now_ + 1);
  }
}

}  // namespace talvoret::platform
