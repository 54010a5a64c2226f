// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <limits>

#include "platform/clock.h"
#include "platform/memory_serial.h"

namespace talvoret::platform {
namespace {

// Checks that microseconds and ticks convert consistently, and that a virtual wait ends at its
// deadline or earlier when input arrives. One second is 18.2 ticks and rounds down to 18, while
// tick 55 converts to its very first microsecond, so one microsecond less is still tick 54.
TEST(Ticks, ConvertAtEighteenPointTwoPerSecond) {
  EXPECT_EQ(MicrosToTicks(0), 0);
  EXPECT_EQ(MicrosToTicks(1'000'000), 18);
  EXPECT_EQ(MicrosToTicks(10'000'000), 182);
  EXPECT_EQ(MicrosToTicks(TicksToMicros(55)), 55);
  EXPECT_EQ(MicrosToTicks(TicksToMicros(55) - 1), 54);
}

// Writes one byte to its end of the line at a fixed time.
class TimedWriter : public VirtualActor {
 public:
  TimedWriter(MemoryLine::End& end, int64_t at) : end_(end), at_(at) {}
  void Run(int64_t now) override {
    if (!done_ && now >= at_) {
      uint8_t b = 'x';
      end_.Write(&b, 1);
      done_ = true;
    }
  }
  // Once the byte is written, the largest value stands for no further wake.
  int64_t NextWakeMicros() override { return done_ ? std::numeric_limits<int64_t>::max() : at_; }

 private:
  MemoryLine::End& end_;
  int64_t at_;
  bool done_ = false;
};

TEST(VirtualClock, WaitJumpsToDeadlineWhenNothingHappens) {
  VirtualClock clock;
  clock.WaitUntil(5'000'000, nullptr);
  EXPECT_EQ(clock.NowMicros(), 5'000'000);
}

TEST(VirtualClock, WaitEndsWhenAnActorDeliversInput) {
  VirtualClock clock;
  MemoryLine line;
  TimedWriter writer(line.server(), 1'234'567);
  clock.AddActor(&writer);
  // The deadline lies far beyond the write, so stopping at 1,234,567 can only come from the input.
  clock.WaitUntil(120'000'000, &line.client());
  EXPECT_EQ(clock.NowMicros(), 1'234'567);
  EXPECT_TRUE(line.client().HasInput());
}

}  // namespace
}  // namespace talvoret::platform
