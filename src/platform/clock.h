// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's time base: 18.2 ticks per second, as the PC timer ran.
// Every wait of the program goes through a Clock, so that tests can run a
// 120-second time-out in microseconds on a virtual clock.

#include <cstdint>
#include <vector>

namespace talvoret::platform {

class SerialDevice;

inline constexpr double kTicksPerSecond = 18.2;

// Whole ticks elapsed after `micros` microseconds.
constexpr int32_t MicrosToTicks(int64_t micros) {
  return static_cast<int32_t>((micros * 182) / 10'000'000);
}
// First microsecond at which the tick count reaches `ticks`.
constexpr int64_t TicksToMicros(int32_t ticks) {
  return (static_cast<int64_t>(ticks) * 10'000'000 + 181) / 182;
}

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic microseconds since the clock was made.
  virtual int64_t NowMicros() = 0;
  // Sleeps until `deadlineMicros`, or until `device` (may be null) has a byte
  // to read, whichever comes first. Never spins.
  virtual void WaitUntil(int64_t deadlineMicros, SerialDevice* device) = 0;

  int32_t TickCount() { return MicrosToTicks(NowMicros()); }
  // Sleeps until the next tick is due or `device` has data.
  void WaitNextTick(SerialDevice* device) { WaitUntil(TicksToMicros(TickCount() + 1), device); }
};

// A monotonic system clock; waits are poll() on the device or a sleep.
class RealClock final : public Clock {
 public:
  RealClock();
  int64_t NowMicros() override;
  void WaitUntil(int64_t deadlineMicros, SerialDevice* device) override;

 private:
  int64_t origin_;
};

// Something that lives on a virtual clock beside the program: the in-process
// simulated service, a scripted peer. It runs whenever virtual time moves.
class VirtualActor {
 public:
  virtual ~VirtualActor() = default;
  // Called at every step of virtual time, with the current time.
  virtual void Run(int64_t nowMicros) = 0;
  // The next time the actor wants to run without new input (INT64_MAX: none).
  virtual int64_t NextWakeMicros() = 0;
};

// Time moves only when the program waits: a wait jumps straight to the next
// moment at which an actor has something to do, or to its deadline.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(int64_t startMicros = 0) : now_(startMicros) {}
  int64_t NowMicros() override { return now_; }
  void WaitUntil(int64_t deadlineMicros, SerialDevice* device) override;

  void AddActor(VirtualActor* actor) { actors_.push_back(actor); }
  void RemoveActor(VirtualActor* actor);
  // Moves time forward by `micros`, running the actors on the way.
  void Advance(int64_t micros) { WaitUntil(now_ + micros, nullptr); }
  // Runs the actors once at the current time.
  void RunActors();

 private:
  int64_t now_;
  std::vector<VirtualActor*> actors_;
};

}  // namespace talvoret::platform
