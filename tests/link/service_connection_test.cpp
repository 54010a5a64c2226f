// SPDX-License-Identifier: GPL-3.0-or-later
// A whole connection against the simulated service, in process, on the
// virtual clock: every kind of equipment, then the hang-up.

#include <gtest/gtest.h>

#include <string>

#include "link/connection.h"
#include "platform/memory_serial.h"
#include "service/service.h"
#include "support/fake_ui.h"

namespace talvoret::link {
namespace {

// Runs a Connection end to end on the virtual clock, with a simulated service::Service at the far
// end of a MemoryLine. One Case row feeds both sides: Config builds the service's view, Configure
// the program's settings and records, and a login succeeds only where the two agree. The service
// runs as an actor of the clock, so a test adds it before connecting and removes it before
// returning, because it is a local of the test while the clock belongs to the fixture.
struct Case {
  const char* what;
  service::EquipmentKind equipment;
  bool dialer;
  bool directAccess;
  int16_t type;
  int16_t serviceType;
  uint8_t cnx;
};

class ServiceConnectionTest : public ::testing::TestWithParam<Case> {
 protected:
  ServiceConnectionTest() { factory.Attach("/dev/ttyS0", &line.client()); }

  service::ServiceConfig Config(const Case& c) {
    service::ServiceConfig config;
    config.equipment = c.equipment;
    config.minitel.hasDialer = c.dialer;
    config.minitel.manualCallDelayMicros = c.dialer ? -1 : 3'000'000;
    config.modem.directAccess = c.directAccess;
    config.modem.connectLines = {c.directAccess ? "CONNECT 19200" : "CONNECT 1200/75"};
    config.direct.waitForConnexionKey = c.cnx != 0;
    config.serviceCode = "MIRVO";
    // The account uses the same password member that Configure copies into the record, so the two
    // sides match until a test changes one of them.
    config.accounts = {{"TLC", "jdupont", password}};
    return config;
  }
  void Configure(const Case& c) {
    settings.Port = 1;
    settings.Type = c.type;
    settings.Cnx = c.cnx;
    settings.Modem = c.type == shell::HayesModem ? "Olitec" : "Minitel 2";
    record.serviceCode = "MIRVO";
    record.keyword = "TLC";
    record.account = "jdupont";
    record.password = password;
    record.type = c.serviceType;
    modem.name = "Olitec";
    modem.speed = 19200;
  }

  std::string password = "pw-4711";
  platform::MemoryLine line;
  platform::MemorySerialFactory factory;
  platform::VirtualClock clock;
  talvoret::testing::FakeUi ui;
  shell::Settings settings;
  // Declared after the objects it refers to, as connection is below: members are built in this
  // order and destroyed in reverse.
  SerialPort port{factory, clock, ui, settings};
  config::ServiceRecord record;
  config::ModemRecord modem;
  CurrentRecords current{&record, &modem};
  protocol::LinkProfile profile;
  platform::TransferState transfer;
  Connection connection{port, settings, current, profile, transfer};
};

TEST_P(ServiceConnectionTest, ConnectsSynchronisesAndHangsUp) {
  const Case& c = GetParam();
  Configure(c);
  service::ServiceConfig config = Config(c);
  service::Service peer(config, line.server());
  clock.AddActor(&peer);
  // Give up rather than hang if the exchange stalls.
  ui.onPump = [&] {
    // This is 400 s of virtual time, checked only when the program pumps messages.
    if (clock.NowMicros() > 400'000'000) transfer.ConnectCancelFlag = 1;
  };

  ASSERT_EQ(connection.ConnectToService(), 0) << peer.log().Text();
  EXPECT_EQ(profile, service::ProfileFor(config));
  EXPECT_TRUE(port.IsOpen());
  // The six bytes are 0x0E, the four characters MC12 and 0x0D. With fewer than six bytes written,
  // substr would throw.
  EXPECT_EQ(line.client().Written().substr(line.client().Written().size() - 6), "\x0eMC12\x0d");
  for (const auto& s : ui.connectionStatus) EXPECT_EQ(s.find(password), std::string::npos);

  connection.HangUp();
  EXPECT_FALSE(port.IsOpen());
  // The service acts only as the clock moves, so it gets ten virtual seconds to notice the
  // hang-up.
  clock.Advance(10'000'000);
  EXPECT_GE(peer.callsEnded(), 1) << peer.log().Text();
  clock.RemoveActor(&peer);
}

TEST_P(ServiceConnectionTest, AWrongPasswordIsRefused) {
  const Case& c = GetParam();
  Configure(c);
  service::ServiceConfig config = Config(c);
  // Must follow Configure, which would put the right password back.
  record.password = "wrong";
  service::Service peer(config, line.server());
  clock.AddActor(&peer);
  ui.onPump = [&] {
    if (clock.NowMicros() > 400'000'000) transfer.ConnectCancelFlag = 1;
  };
  EXPECT_EQ(connection.DialAndLogin(), -1) << peer.log().Text();
  ASSERT_FALSE(ui.connectionStatus.empty());
  EXPECT_EQ(ui.connectionStatus.back(), config.refusalText);
  EXPECT_FALSE(port.IsOpen());
  clock.RemoveActor(&peer);
}

// The names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Equipment, ServiceConnectionTest,
    ::testing::Values(
        Case{"MinitelManualDial", service::EquipmentKind::MinitelTerminal, false, false, 16, 0, 0},
        Case{"MinitelAutoDial", service::EquipmentKind::MinitelTerminal, true, false, 32, 0, 0},
        Case{"HayesMinitelService", service::EquipmentKind::HayesModem, false, false, 80, 0, 0},
        Case{"HayesDirectAccess", service::EquipmentKind::HayesModem, false, true, 80, 2, 0},
        Case{"DirectLinkWithCnx", service::EquipmentKind::DirectLink, false, false, 64, 0, 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace talvoret::link
