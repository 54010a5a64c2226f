// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's wait: it ends on line input, on a window event or at its
// deadline, serving the event on the way, and it sleeps meanwhile.

#include "ui/desktop_clock.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QTimer>

#include "link/serial_port.h"
#include "platform/real_serial.h"
#include "shell/settings.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"
#include "ui/desktop_ui.h"
#include "ui/main_window.h"

namespace talvoret::ui {
namespace {

constexpr int64_t kSecond = 1'000'000;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The port on a pseudo-terminal and the desktop's clock, with the windows of
// a transfer open.
class DesktopWait : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    settings.DeviceOverride = name;
    ui.SetMainWindow(&main);
    main.show();
    ui.OpenConnectionWindow();
    ui.OpenProgressWindow();
    ASSERT_EQ(port.OpenPort(1, 1200, true), 0);
  }
  void TearDown() override {
    port.ClosePort();
    if (master >= 0) close(master);
  }

  int master = -1;
  talvoret::testing::TempDir locks;
  platform::RealSerialFactory devices{locks.path()};
  DesktopClock clock;
  Icons icons;
  MainWindow main;
  DesktopUi ui{icons};
  shell::Settings settings;
  link::SerialPort port{devices, clock, ui, settings};
};

TEST_F(DesktopWait, ThreeSecondsOfSilenceCostLittleProcessorTime) {
  const double cpu = CpuSeconds();
  const int32_t start = port.TickCount();
  EXPECT_EQ(port.ReceiveByte(), -1);
  EXPECT_GE(port.TickCount() - start, 55);
  EXPECT_LT(CpuSeconds() - cpu, 0.3) << "3 s of waiting with the windows open";
}

TEST_F(DesktopWait, EndsWhenTheLineHasBytes) {
  port.ClosePort();
  platform::OpenRequest request;
  request.device = settings.DeviceOverride;
  platform::OpenResult line = devices.Open(request);
  ASSERT_TRUE(line.device) << line.reason;
  // A byte that comes while waiting ends a long wait.
  QTimer::singleShot(20, [this] { EXPECT_EQ(write(master, "B", 1), 1); });
  const int64_t start = clock.NowMicros();
  while (!line.device->HasInput() && clock.NowMicros() - start < 10 * kSecond) {
    clock.WaitUntil(start + 10 * kSecond, line.device.get());
  }
  uint8_t byte = 0;
  EXPECT_EQ(line.device->Read(&byte, 1), 1);
  EXPECT_EQ(byte, 'B');
  EXPECT_LT(clock.NowMicros() - start, 5 * kSecond);
}

TEST_F(DesktopWait, AWindowEventEndsTheWaitAndIsServed) {
  bool served = false;
  QTimer::singleShot(20, [&served] { served = true; });
  const int64_t start = clock.NowMicros();
  while (!served && clock.NowMicros() - start < 10 * kSecond) {
    clock.WaitUntil(start + 10 * kSecond, nullptr);
  }
  EXPECT_TRUE(served);
  EXPECT_LT(clock.NowMicros() - start, 5 * kSecond);
  // Nothing pending: the wait lasts until its deadline.
  const int64_t before = clock.NowMicros();
  clock.WaitUntil(before + kSecond / 10, nullptr);
  EXPECT_GE(clock.NowMicros(), before + kSecond / 10);
}

}  // namespace
}  // namespace talvoret::ui
