// SPDX-License-Identifier: GPL-3.0-or-later
// The opening exchange of a connection: identification, news since the
// local bank's stamp, and the receive that the identification may nest.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "receive_harness.h"

namespace talvoret::receive::receive_test {
namespace {

const Bytes kIdentify = Request(protocol::RequestIdentification);
const Bytes kMessage("BANQUE\0\0\0\0\0\0tail", 16);

class ReceiveSessionTest : public ::testing::Test {
 protected:
  ReceiveSessionTest() {
    rig.catalogue.serverNewsStamp = 900;
    rig.catalogue.serverBankStamp = 1000;
  }
  Bytes IdentificationFrame(int slot) const {
    return make.Identification(slot, Bytes(1, '\0') + kMessage);
  }

  ReceiveRig rig;
  FrameMaker make{rig.profile};
};

struct StampCase {
  int32_t bankStamp;
  bool asksNews;
};

class SessionStampTest : public ReceiveSessionTest,
                         public ::testing::WithParamInterface<StampCase> {};

TEST_P(SessionStampTest, AsksNewsOnlyForABankOlderThanTheServersNews) {
  const StampCase& c = GetParam();
  rig.catalogue.bankStamp = c.bankStamp;
  const Bytes news = Request(protocol::RequestNews,
                             protocol::BuildRequestArgument({static_cast<uint32_t>(c.bankStamp)}));
  rig.server.On(kIdentify, IdentificationFrame(0));
  if (c.asksNews)
    rig.server.On(news, make.Open(1, 0, protocol::StreamNews, 4, "ab") + make.Data(2, 0, "cd") +
                            make.Close(3, 0));

  EXPECT_EQ(rig.loop.StartSession(), TransferCompleted);

  EXPECT_EQ(rig.catalogue.identifications, (std::vector<Bytes>{kMessage}));
  if (c.asksNews) {
    EXPECT_EQ(rig.Sent(), kIdentify + Ack(0) + news + Ack(1) + Ack(2) + Ack(3) + GroupAck(0));
    EXPECT_EQ(rig.catalogue.news, (std::vector<Bytes>{"ab", "cd"}));
  } else {
    EXPECT_EQ(rig.Sent(), kIdentify + Ack(0));
    EXPECT_TRUE(rig.catalogue.news.empty());
  }
  EXPECT_EQ(rig.catalogue.bankStamp, 1000);
}

INSTANTIATE_TEST_SUITE_P(Stamps, SessionStampTest,
                         ::testing::Values(StampCase{0, false}, StampCase{5, true},
                                           StampCase{899, true}, StampCase{900, false},
                                           StampCase{5000, false},
                                           // Compared as signed numbers.
                                           StampCase{-5, true}, StampCase{INT32_MIN, true}));

TEST_F(ReceiveSessionTest, FailedIdentificationAsksNoNewsAndKeepsTheStamp) {
  rig.catalogue.bankStamp = 5;
  EXPECT_EQ(rig.loop.StartSession(), TransferStopped);
  EXPECT_EQ(rig.Sent().find(Request(protocol::RequestNews, protocol::BuildRequestArgument({5}))),
            Bytes::npos);
  EXPECT_EQ(rig.catalogue.bankStamp, 5);
}

TEST_F(ReceiveSessionTest, NewsCutOffKeepsTheStampSoTheNextConnectionAsksAgain) {
  rig.catalogue.bankStamp = 5;
  const Bytes news = Request(protocol::RequestNews, protocol::BuildRequestArgument({5}));
  rig.server.On(kIdentify, IdentificationFrame(0))
      .On(news, make.Open(1, 0, protocol::StreamNews, 40, "ab") + make.Abort(2, 0));
  EXPECT_EQ(rig.loop.StartSession(), TransferAborted);
  EXPECT_EQ(rig.catalogue.bankStamp, 5);
}

TEST_F(ReceiveSessionTest, WithoutStampsTheExchangeStopsAfterTheIdentification) {
  rig.loop.AttachCatalogue(&rig.catalogue, nullptr);
  rig.catalogue.bankStamp = 5;
  rig.server.On(kIdentify, IdentificationFrame(0));
  EXPECT_EQ(rig.loop.StartSession(), TransferCompleted);
  EXPECT_EQ(rig.Sent(), kIdentify + Ack(0));
  EXPECT_EQ(rig.catalogue.bankStamp, 5);
}

// The identification asks the client to wait for the end of a transfer of
// its own, run from inside the handler.
class NestedIdentificationTest : public ReceiveSessionTest {
 protected:
  NestedIdentificationTest() {
    rig.catalogue.onIdentification = [this](const uint8_t* message, size_t length) {
      const Bytes before(reinterpret_cast<const char*>(message), length);
      ++nestedRuns;
      nestedResult = rig.loop.ReceiveTransfer("BANQUE.BNK", 1);
      // The slot under dispatch kept its bytes through the nested receive.
      messageKept = std::memcmp(before.data(), message, length) == 0;
      errorsInNested = rig.ui.errors.size();
    };
  }

  int nestedRuns = 0;
  int16_t nestedResult = -1;
  bool messageKept = false;
  size_t errorsInNested = 99;
};

TEST_F(NestedIdentificationTest, SharesTheWindowAndDispatchesTheHeldSlotOnce) {
  // The server goes on only once the identification is acknowledged; it
  // repeats the identification, which must not be dispatched again, and a
  // file opening that the nested receive does not expect.
  rig.server.On(kIdentify, IdentificationFrame(0))
      .On(Ack(0), IdentificationFrame(0) + make.Data(1, 0, "zz") +
                      make.Open(2, 0, protocol::StreamFile, 3, "abc") + make.End(3));

  EXPECT_EQ(rig.loop.StartSession(), TransferCompleted);

  EXPECT_EQ(nestedRuns, 1);
  EXPECT_EQ(nestedResult, TransferCompleted);
  EXPECT_TRUE(messageKept);
  EXPECT_EQ(errorsInNested, 0u);
  EXPECT_EQ(rig.sink.writes, 0);
  EXPECT_EQ(rig.catalogue.identifications.size(), 1u);
  EXPECT_EQ(rig.Sent(), kIdentify + Ack(0) + Ack(1) + Ack(2) + Ack(3) + GroupAck(0));
  EXPECT_EQ(rig.catalogue.bankStamp, 1000);

  // The window is whole again: slots 4 to 11 awaited, slot 4 next.
  EXPECT_EQ(rig.loop.window().nextSlot(), 4);
  for (int s = 0; s < kSlotCount; ++s)
    EXPECT_EQ(rig.loop.window().slot(s).length, (s >= 4 && s < 12) ? 0 : -1) << "slot " << s;

  // And the next transfer goes on from there, up to slot 11.
  const Bytes folder =
      Request(protocol::RequestFolderOrFile, protocol::BuildRequestArgument({1, 0}));
  rig.server.On(folder, make.Open(4, 0, protocol::StreamDirectory, 2, "ab") +
                            make.Data(11, 0, "late") + make.Close(5, 0));
  rig.loop.SendRequest(protocol::RequestFolderOrFile, 0, protocol::BuildRequestArgument({1, 0}));
  EXPECT_EQ(rig.loop.ReceiveTransfer("", protocol::StreamDirectory), TransferCompleted);
  EXPECT_EQ(rig.catalogue.directory, (std::vector<Bytes>{"ab"}));
  EXPECT_GT(rig.loop.window().slot(11).length, 0);
}

TEST_F(NestedIdentificationTest, FramesAfterTheHeldSlotWaitForItToBeReleased) {
  // Seven frames fill the rest of the window; slot 8 only enters it when
  // the identification's slot is released, after the handler returns.
  Bytes frames;
  for (int s = 1; s <= 6; ++s) frames += make.Data(s, 1, "x");
  frames += make.End(7);
  rig.server.On(kIdentify, IdentificationFrame(0)).On(Ack(0), make.Data(8, 1, "early") + frames);

  EXPECT_EQ(rig.loop.StartSession(), TransferCompleted);

  EXPECT_EQ(nestedResult, TransferCompleted);
  EXPECT_EQ(rig.loop.dispatcher().channel(1).received, 6u);
  // Slot 8 came too early and was ignored without an answer.
  EXPECT_EQ(rig.Sent().find(Ack(8)), Bytes::npos);
  EXPECT_EQ(rig.loop.window().nextSlot(), 8);
  EXPECT_EQ(rig.loop.window().slot(8).length, 0);
  EXPECT_EQ(rig.loop.window().slot(15).length, 0);
  EXPECT_EQ(rig.loop.window().slot(0).length, -1);
}

TEST_F(NestedIdentificationTest, AnEndFrameThatArrivedFirstEndsTheNestedReceive) {
  // The identification (slot 0) was resent, so the end of the transfer
  // (slot 1) is already waiting when the handler's nested receive starts:
  // no further frame will come to have it dispatched.
  rig.server.On(kIdentify, make.End(1) + IdentificationFrame(0));

  EXPECT_EQ(rig.loop.StartSession(), TransferCompleted);

  EXPECT_EQ(nestedRuns, 1);
  EXPECT_EQ(nestedResult, TransferCompleted);
  EXPECT_EQ(errorsInNested, 0u);
  EXPECT_EQ(rig.Sent(), kIdentify + Ack(1) + Ack(0));
  EXPECT_EQ(rig.loop.window().nextSlot(), 2);
}

TEST_F(NestedIdentificationTest, FailingNestedReceiveStillEndsTheOuterTransfer) {
  rig.server.On(kIdentify, IdentificationFrame(0));

  EXPECT_EQ(rig.loop.StartSession(), TransferCompleted);

  EXPECT_EQ(nestedResult, TransferStopped);
  EXPECT_EQ(rig.catalogue.identifications.size(), 1u);
  EXPECT_EQ(rig.loop.window().nextSlot(), 1);
  EXPECT_EQ(rig.loop.window().slot(8).length, 0);
}

}  // namespace
}  // namespace talvoret::receive::receive_test
