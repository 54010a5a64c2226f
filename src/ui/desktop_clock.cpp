// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/desktop_clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/termios_device.h"

namespace talvoret::ui {

void DesktopClock::WaitUntil(int64_t deadlineMicros, platform::SerialDevice* device) {
  if (device != nullptr && device->HasInput()) return;
  const int64_t remaining = deadlineMicros - NowMicros();
  if (remaining <= 0) return;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr) {
    // No event loop in this thread (a program without windows).
    real_.WaitUntil(deadlineMicros, device);
    return;
  }

  // Lines on a descriptor wake the dispatcher themselves; a line that has
  // hung up would read as ready for ever, so it is left to the timer.
  std::unique_ptr<QSocketNotifier> line;
  if (auto* fdDevice = dynamic_cast<platform::FdDevice*>(device);
      fdDevice != nullptr && !fdDevice->hungUp()) {
    line = std::make_unique<QSocketNotifier>(fdDevice->fd(), QSocketNotifier::Read);
  }
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  deadline.start(static_cast<int>(std::min<int64_t>((remaining + 999) / 1000, INT32_MAX)));
  dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace talvoret::ui
