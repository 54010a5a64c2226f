// SPDX-License-Identifier: GPL-3.0-or-later
// A connection over a real pseudo-terminal and the real clock, with the
// simulated service on the far end in a thread of its own.

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>

#include "link/connection.h"
#include "platform/real_serial.h"
#include "platform/termios_device.h"
#include "service/service.h"
#include "support/fake_ui.h"
#include "support/pty_service.h"

namespace talvoret::link {
namespace {

using talvoret::testing::ServiceThread;

// Runs ConnectToService and HangUp for three kinds of equipment, each set up to match on both
// ends. A case configures the simulated service on the pty's master side and the program's
// settings and records on the slave side. After connecting, the negotiated profile must equal the
// one derived from the service's configuration. After hanging up, the service must notice the end
// of the call and the lock directory must be empty.
struct Case {
  const char* what;
  service::EquipmentKind equipment;
  bool directAccess;
  int16_t type;
  int16_t serviceType;
  uint8_t cnx;
};

class PtyConnectionTest : public ::testing::TestWithParam<Case> {};

TEST_P(PtyConnectionTest, ConnectsAndHangsUp) {
  const Case& c = GetParam();
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  std::string pattern = (std::filesystem::temp_directory_path() / "tlvptyXXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the writable buffer from data(). A directory of
  // its own lets the test check for leftover locks.
  const std::string locks = mkdtemp(pattern.data());

  service::ServiceConfig config;
  config.equipment = c.equipment;
  config.modem.directAccess = c.directAccess;
  config.modem.connectLines = {"CONNECT 19200"};
  config.modem.dialDelayMicros = 200'000;
  // Set from the same field as settings.Cnx below, so both ends agree on whether the key is
  // expected.
  config.direct.waitForConnexionKey = c.cnx != 0;
  config.serviceCode = "MIRVO";
  config.accounts = {{"TLC", "jdupont", "pw"}};
  {
    // The test keeps the slave open, so the service's end never reads a
    // hang-up before the program has opened the pty by name.
    ServiceThread far(config, master);

    platform::RealSerialFactory devices(locks);
    platform::RealClock clock;
    talvoret::testing::FakeUi ui;
    shell::Settings settings;
    // Names the pty's slave side directly, in place of a numbered port.
    settings.DeviceOverride = name;
    settings.Type = c.type;
    settings.Cnx = c.cnx;
    config::ServiceRecord record;
    record.serviceCode = "MIRVO";
    record.account = "jdupont";
    record.password = "pw";
    record.type = c.serviceType;
    config::ModemRecord modem;
    modem.initDirect = "ATZ";  // no one-second pause
    CurrentRecords current{&record, &modem};
    protocol::LinkProfile profile;
    platform::TransferState transfer;
    SerialPort port(devices, clock, ui, settings);
    Connection connection(port, settings, current, profile, transfer);
    // The clock is real, so a stalled connection is cancelled after 40 seconds through the
    // transfer flag instead of waiting on.
    const int64_t giveUp = clock.NowMicros() + 40'000'000;
    ui.onPump = [&] {
      if (clock.NowMicros() > giveUp) transfer.ConnectCancelFlag = 1;
    };

    ASSERT_EQ(connection.ConnectToService(), 0)
        << (ui.connectionStatus.empty() ? "" : ui.connectionStatus.back()) << "\n"
        << far.LogText();
    EXPECT_EQ(profile, service::ProfileFor(config));
    connection.HangUp();
    EXPECT_FALSE(port.IsOpen());
    // The service sees the hang-up in its own thread, so allow up to 300 waits of 10 ms, about 3
    // seconds.
    for (int i = 0; i < 300 && far.callsEnded() == 0; ++i) usleep(10'000);
    EXPECT_GE(far.callsEnded(), 1);
  }
  close(slave);
  // Checked only after the block has destroyed the port and its factory, and before the directory
  // itself is removed.
  EXPECT_TRUE(std::filesystem::is_empty(locks));
  std::filesystem::remove_all(locks);
}

// The what strings become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Equipment, PtyConnectionTest,
    ::testing::Values(
        Case{"MinitelAutoDial", service::EquipmentKind::MinitelTerminal, false, 32, 0, 0},
        Case{"DirectLinkWithCnx", service::EquipmentKind::DirectLink, false, 64, 0, 1},
        Case{"HayesDirectAccess", service::EquipmentKind::HayesModem, true, 80, 2, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace talvoret::link
