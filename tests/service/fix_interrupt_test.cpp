// SPDX-License-Identifier: GPL-3.0-or-later
// The interrupt request against a stream whose frames have all left but are
// not all acknowledged: the client still counts the stream as running.

#include <gtest/gtest.h>

#include "protocol/wire_codes.h"
#include "service/service_harness.h"

namespace talvoret::service::testing {
namespace {

struct InterruptCase {
  const char* name;
  bool acknowledgeAll;  // the client holds the whole stream before it interrupts
  bool aborted;
};

class InterruptOfASentStream : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptOfASentStream, IsAnsweredWithAnAbortWhileFramesAreUnacknowledged) {
  const InterruptCase& c = GetParam();
  GeneratedShape shape;
  shape.seed = 4;
  shape.folders = 0;
  shape.files = 1;
  shape.minSize = 1800;  // five frames: all in the window at once
  shape.maxSize = 1800;
  const std::shared_ptr<const Catalogue> catalogue = GenerateCatalogue(shape);
  Rig rig(MinitelConfigWith(catalogue));
  ScriptClient& client = *rig.client;
  ASSERT_TRUE(client.MinitelLogin("MIRVO", "jdupont", "s3cret"));
  uint32_t fileId = 0;
  for (const auto& [id, e] : catalogue->entries())
    if (e.kind & kKindFile) fileId = id;
  ASSERT_NE(fileId, 0u);
  const std::string request = Request(protocol::RequestFolderOrFile, {fileId, 0});
  if (c.acknowledgeAll) {
    ASSERT_EQ(client.Transfer(request, protocol::StreamFile).endCode, 1);
    rig.clock.Advance(100'000);
  } else {
    client.Send(request + "\r");
    rig.clock.Advance(kSecond);
    ASSERT_TRUE(rig.service->log().Contains("control close file"));
  }
  client.Send(Request(protocol::RequestAbort, {}) + "\r");
  rig.clock.Advance(kSecond);
  const ServiceLog& log = rig.service->log();
  EXPECT_TRUE(log.Contains("request: interrupt"));
  EXPECT_EQ(log.Contains("stream aborted: interrupt request"), c.aborted) << log.Text();
  EXPECT_EQ(log.Contains("frame sent: slot 5 control abort channel 0"), c.aborted) << log.Text();
  EXPECT_EQ(log.Contains("interrupt with no stream running"), !c.aborted);
  if (c.aborted) {
    // Once its abort is decided, a second interrupt adds nothing.
    client.Send(Request(protocol::RequestAbort, {}) + "\r");
    rig.clock.Advance(kSecond);
    EXPECT_EQ(log.Count("stream aborted: interrupt request"), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, InterruptOfASentStream,
                         ::testing::Values(InterruptCase{"unacknowledged", false, true},
                                           InterruptCase{"acknowledged", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvoret::service::testing
