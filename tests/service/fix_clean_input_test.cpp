// SPDX-License-Identifier: GPL-3.0-or-later
// A call starts with a clean input: what the client sent for an earlier call
// (its hang-up, its dial sequence) is never typing on the new call's page,
// where the service code must come alone.

#include <gtest/gtest.h>

#include "service/service_harness.h"

namespace talvoret::service::testing {
namespace {

constexpr char kHangUp[] = "\x13\x49\x13\x49\x1b\x39g\x1b\x39W";
constexpr char kDial[] = "\x1b\x39S\x1b;a\\S3615\x1b\x39h";

struct LeftOverCase {
  const char* name;
  const char* before;  // on the line ahead of the client's own dial sequence
  bool dialAgain;      // the client dials again once the page is up
};

class LeftOverBytes : public ::testing::TestWithParam<LeftOverCase> {};

TEST_P(LeftOverBytes, AreNotTakenForTheServiceCode) {
  const LeftOverCase& c = GetParam();
  GeneratedShape shape;
  shape.folders = 1;
  shape.files = 2;
  Rig rig(MinitelConfigWith(GenerateCatalogue(shape)));
  ScriptClient& client = *rig.client;
  client.Send(std::string(c.before) + kDial);
  ASSERT_TRUE(client.WaitFor("\x0c", 2 * kSecond));
  if (c.dialAgain) {
    client.Send(kDial);
    rig.clock.Advance(100'000);
  }
  client.Send("MIRVO*TLV\x13\x41");
  EXPECT_TRUE(client.WaitFor("!TLV1!\r", kSecond)) << rig.service->log().Text();
  EXPECT_TRUE(rig.service->log().Contains("service code typed: MIRVO*TLV"));
  EXPECT_FALSE(rig.service->log().Contains("service code refused"));
  EXPECT_EQ(rig.service->log().Count("call placed: "), 1);
}

INSTANTIATE_TEST_SUITE_P(Minitel, LeftOverBytes,
                         ::testing::Values(LeftOverCase{"hang_up_of_the_previous_call", kHangUp,
                                                        false},
                                           LeftOverCase{"dial_sequence_during_the_page", "", true},
                                           LeftOverCase{"both", kHangUp, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvoret::service::testing
