// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The far end of the line as a script on the virtual clock: each step waits
// until the program has written a given text, then answers after a number
// of ticks. Stands in for the terminal, the modem and the service.

#include <climits>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/memory_serial.h"

namespace talvoret::link::testing {

class ScriptedPeer : public platform::VirtualActor {
 public:
  struct Step {
    std::string waitFor;  // empty: at once
    int delayTicks = 0;   // after the tick at which waitFor was seen
    std::string send;
  };

  explicit ScriptedPeer(platform::MemoryLine& line) : line_(line) {}
  ScriptedPeer& Then(std::string waitFor, int delayTicks, std::string send) {
    steps_.push_back({std::move(waitFor), delayTicks, std::move(send)});
    return *this;
  }
  void Run(int64_t now) override {
    for (;;) {
      if (pending_) {
        if (now < sendAt_) return;
        const Step& step = steps_[next_];
        line_.server().Write(reinterpret_cast<const uint8_t*>(step.send.data()), step.send.size());
        pending_ = false;
        ++next_;
      }
      if (next_ >= steps_.size()) return;
      const std::string& written = line_.client().Written();
      const size_t at = written.find(steps_[next_].waitFor, cursor_);
      if (at == std::string::npos) return;
      cursor_ = at + steps_[next_].waitFor.size();
      sendAt_ = platform::TicksToMicros(platform::MicrosToTicks(now) + steps_[next_].delayTicks);
      if (sendAt_ < now) sendAt_ = now;
      pending_ = true;
    }
  }
  int64_t NextWakeMicros() override { return pending_ ? sendAt_ : INT64_MAX; }
  bool finished() const { return next_ >= steps_.size(); }

 private:
  platform::MemoryLine& line_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  size_t cursor_ = 0;
  bool pending_ = false;
  int64_t sendAt_ = 0;
};

// A line that never falls silent: one byte every tick from `fromTick` to
// `untilTick`.
class Chatterer : public platform::VirtualActor {
 public:
  Chatterer(platform::MemoryLine& line, int32_t fromTick, int32_t untilTick, char byte = 'x')
      : line_(line), tick_(fromTick), until_(untilTick), byte_(static_cast<uint8_t>(byte)) {}
  void Run(int64_t now) override {
    while (tick_ <= until_ && now >= platform::TicksToMicros(tick_)) {
      line_.server().Write(&byte_, 1);
      ++tick_;
    }
  }
  int64_t NextWakeMicros() override {
    return tick_ <= until_ ? platform::TicksToMicros(tick_) : INT64_MAX;
  }

 private:
  platform::MemoryLine& line_;
  int32_t tick_;
  int32_t until_;
  uint8_t byte_;
};

}  // namespace talvoret::link::testing
