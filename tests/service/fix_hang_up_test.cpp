// SPDX-License-Identifier: GPL-3.0-or-later
// What comes right after a Minitel hang-up sequence: a call key or a dial
// sequence at once is a new call; the sequence alone leaves the line idle.

#include <gtest/gtest.h>

#include "service/service_harness.h"

namespace talvoret::service::testing {
namespace {

constexpr char kHangUp[] = "\x13\x49\x13\x49\x1b\x39g\x1b\x39W";

struct AfterHangUpCase {
  const char* name;
  bool hasDialer;
  const char* then;  // sent right after the hang-up sequence
  int calls;         // calls placed in all
};

class AfterHangUp : public ::testing::TestWithParam<AfterHangUpCase> {};

TEST_P(AfterHangUp, TheNextCallIsPlacedOrNot) {
  const AfterHangUpCase& c = GetParam();
  GeneratedShape shape;
  shape.folders = 1;
  shape.files = 2;
  ServiceConfig config = MinitelConfigWith(GenerateCatalogue(shape));
  config.minitel.hasDialer = c.hasDialer;
  Rig rig(config);
  ScriptClient& client = *rig.client;
  client.Send("\x13\x49");
  ASSERT_TRUE(client.WaitFor("\x0c", 2 * kSecond));
  client.Send("MIRVO*TLV\x13\x41");
  ASSERT_TRUE(client.WaitFor("!TLV1!\r"));
  rig.clock.Advance(100'000);
  client.Send(std::string(kHangUp) + c.then);
  client.received().clear();
  const bool paged = client.WaitFor("\x0c", 3 * kSecond);
  EXPECT_EQ(paged, c.calls == 2) << rig.service->log().Text();
  EXPECT_EQ(rig.service->callsEnded(), 1);
  EXPECT_EQ(rig.service->log().Count("call placed: "), c.calls);
  EXPECT_EQ(rig.service->phase(), c.calls == 2 ? Phase::Page : Phase::Idle);
}

INSTANTIATE_TEST_SUITE_P(
    Minitel, AfterHangUp,
    ::testing::Values(AfterHangUpCase{"call_key_without_dialer", false, "\x13\x49", 2},
                      AfterHangUpCase{"call_key_with_dialer", true, "\x13\x49", 2},
                      AfterHangUpCase{"dial_sequence", true, "\x1b\x39S\x1b;a\\S3615\x1b\x39h", 2},
                      AfterHangUpCase{"nothing", true, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvoret::service::testing
