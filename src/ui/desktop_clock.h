// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time base of the desktop program and its wait. Time is the monotonic
// clock; a wait sleeps in Qt's event dispatcher until the first of: the line
// has bytes (a QSocketNotifier on the line's descriptor), a window event
// arrives (the display connection, posted events), or the deadline passes
// (a precise single-shot timer). Events that wake it are served on the way,
// so the windows stay responsive, and nothing polls in between.

#include "platform/clock.h"

namespace talvoret::ui {

class DesktopClock final : public platform::Clock {
 public:
  int64_t NowMicros() override { return real_.NowMicros(); }
  // Returns early on line input or window events; the callers loop on their
  // own conditions (a byte, the deadline, a flag set by a window).
  void WaitUntil(int64_t deadlineMicros, platform::SerialDevice* device) override;

 private:
  platform::RealClock real_;
};

}  // namespace talvoret::ui
