// SPDX-License-Identifier: GPL-3.0-or-later
// The frame window of the receive loop: acknowledgements, retransmission
// requests, polls, the repeated request and the slot numbering of a
// connection.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "receive_harness.h"

namespace talvoret::receive::receive_test {
namespace {

// One constant feeds both the request sent by FetchFolder and the expected line in the request
// member. If the two arguments differed, the scripted server would not recognise the request.
const Bytes kFolderArgument = protocol::BuildRequestArgument({1000, 0});

// Tests script the server's replies in rig.server, run one transfer through FetchFolder, then
// compare the complete text sent with the acknowledgements, polls and requests expected. That
// comparison covers order as well as content, so an extra or missing character fails it.
class ReceiveWindowTest : public ::testing::Test {
 protected:
  // Sends the request first, because the receive loop only repeats a request already sent. The
  // result is the code that ended the transfer: completed, stopped or aborted.
  int16_t FetchFolder() {
    rig.loop.SendRequest(protocol::RequestFolderOrFile, 0, kFolderArgument);
    return rig.loop.ReceiveTransfer("", protocol::StreamDirectory);
  }
  // Snapshot of the window, indexed by slot number. A positive length is a frame held in its slot,
  // 0 a slot inside the window with nothing in it, -1 a slot outside the window.
  std::vector<int> Lengths() const {
    std::vector<int> lengths;
    for (int s = 0; s < kSlotCount; ++s) lengths.push_back(rig.loop.window().slot(s).length);
    return lengths;
  }

  ReceiveRig rig;
  // Must stay declared after rig: members are initialised in declaration order and the maker takes
  // the rig's profile.
  FrameMaker make{rig.profile};
  const Bytes request = Request(protocol::RequestFolderOrFile, kFolderArgument);
};

// Slots 1 and 2 come before slot 0. They are acknowledged on arrival but handed on only when slot
// 0 fills the gap; the window then moves three places in one go.
TEST_F(ReceiveWindowTest, FramesAheadWaitForTheAwaitedSlotThenGoInOrder) {
  std::vector<Bytes> seenBeforeSlotZero;
  std::vector<int> lengthsBeforeSlotZero;
  std::vector<int> lengthsAfterSlotZero;
  int nextAfterSlotZero = -1;
  // The first snapshot hangs on Ack(2), ahead of the step that delivers slot 0, so it sees both
  // frames held and the directory still empty. The second hangs on Ack(0) and sees the window
  // after the move.
  rig.server.On(request, make.Data(1, 0, "B") + make.Data(2, 0, "C"))
      .Then(
          [&] {
            seenBeforeSlotZero = rig.catalogue.directory;
            lengthsBeforeSlotZero = Lengths();
          },
          Ack(2))
      .On("", make.Open(0, 0, protocol::StreamDirectory, 3, "A"))
      .Then(
          [&] {
            lengthsAfterSlotZero = Lengths();
            nextAfterSlotZero = rig.loop.window().nextSlot();
          },
          Ack(0))
      .On("", make.Close(3, 0));

  EXPECT_EQ(FetchFolder(), TransferCompleted);

  // Acknowledgements follow the order of arrival (1, 2, 0, 3), unlike the data, which follows the
  // slot numbers. The group acknowledgement waits for slot 3, the last of slots 0 to 3 to come.
  EXPECT_EQ(rig.Sent(), request + Ack(1) + Ack(2) + Ack(0) + Ack(3) + GroupAck(0));
  EXPECT_TRUE(seenBeforeSlotZero.empty());
  // The window is slots 0 to 7. Slots 1 and 2 hold one byte of data each, slot 0 is still awaited,
  // and 8 to 15 are outside.
  EXPECT_EQ(lengthsBeforeSlotZero,
            (std::vector<int>{0, 1, 1, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(rig.catalogue.directory, (std::vector<Bytes>{"A", "B", "C"}));
  EXPECT_EQ(nextAfterSlotZero, 3);
  // With slot 3 next, the window covers 3 to 10. The dispatched slots 0 to 2 have become outside
  // slots, just like 11 to 15.
  EXPECT_EQ(lengthsAfterSlotZero,
            (std::vector<int>{-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1}));
}

// While slot 0 is awaited the window ends at slot 7, so slot 9 is dropped. Once slots 0 and 1 are
// dispatched it spans 2 to 9, and the same frame fits in its last place.
TEST_F(ReceiveWindowTest, SlotTooFarAheadIsIgnoredUntilTheWindowReachesIt) {
  rig.server.On(request, make.Data(9, 0, "Z") +
                             make.Open(0, 0, protocol::StreamDirectory, 10, "A") +
                             make.Data(1, 0, "B") + make.Data(9, 0, "Z") + make.End(2));

  EXPECT_EQ(FetchFolder(), TransferCompleted);

  // No answer at all to the first slot 9; the second one is acknowledged.
  EXPECT_EQ(rig.Sent(), request + Ack(0) + Ack(1) + Ack(9) + Ack(2));
  // Slots 3 to 8 never came, so "Z" is still held when the frame in slot 2 ends the transfer. It
  // stays in the window and is not handed to the catalogue.
  EXPECT_GT(rig.loop.window().slot(9).length, 0);
  EXPECT_EQ(rig.catalogue.directory, (std::vector<Bytes>{"A", "B"}));
}

// Slot 3 completes the group of slots 0 to 3, so its acknowledgement is followed directly by the
// group's. Slots 4 and 5 leave the next group incomplete and get their own acknowledgements only.
TEST_F(ReceiveWindowTest, CompletingAGroupAddsItsGroupAcknowledgement) {
  rig.server.On(request, make.Open(0, 0, protocol::StreamDirectory, 9, "A") + make.Data(1, 0, "B") +
                             make.Data(2, 0, "C") + make.Data(3, 0, "D") + make.Data(4, 0, "E") +
                             make.Close(5, 0));

  EXPECT_EQ(FetchFolder(), TransferCompleted);

  EXPECT_EQ(rig.Sent(),
            request + Ack(0) + Ack(1) + Ack(2) + Ack(3) + GroupAck(0) + Ack(4) + Ack(5));
  // Both characters of a turn leave in one send.
  EXPECT_NE(rig.Sent().find("3\rp\r"), Bytes::npos);
}

// The script has two steps on Ack(1), used in order: the first acknowledgement brings the
// differing copy "BB", the second, sent for "B!", brings the missing slot 0 and the close.
TEST_F(ReceiveWindowTest, SecondCopyUnlikeTheHeldOneMakesTheSlotAwaitedAgain) {
  // Slot 1 is held behind the missing slot 0 when a copy with other bytes
  // comes: neither copy is trusted and the slot is asked again; the copy
  // that answers is the one handed on. An identical copy gets no answer.
  rig.server.On(request, make.Data(1, 0, "B?") + make.Data(1, 0, "B?"))
      .On(Ack(1), make.Data(1, 0, "BB"))
      .On(Retransmit(1), make.Data(1, 0, "B!"))
      .On(Ack(1), make.Open(0, 0, protocol::StreamDirectory, 3, "A") + make.Close(2, 0));

  EXPECT_EQ(FetchFolder(), TransferCompleted);

  // Four copies of slot 1 arrive but draw three answers: Ack(1) for the first "B?", nothing for
  // its twin, a retransmission request for "BB", and Ack(1) again for "B!".
  EXPECT_EQ(rig.Sent(), request + Ack(1) + Retransmit(1) + Ack(1) + Ack(0) + Ack(2));
  EXPECT_EQ(rig.catalogue.directory, (std::vector<Bytes>{"A", "B!"}));
}

// What is sent after a failure depends on whether a slot inside the window is known. If it is,
// that slot is asked for again; if not, the loop can only poll.
TEST_F(ReceiveWindowTest, DamagedFramesAskForTheirSlotOrPoll) {
  // Half of the frame is enough for the loop to learn slot 6 from its start, but the rest never
  // comes, so the failure is a time-out and not a checksum error.
  Bytes cut = make.Data(6, 0, "half of a frame");
  cut.resize(cut.size() / 2);
  rig.server
      .On(request, WithBadChecksum(make.Data(5, 0, "x")))
      // Slot 12 is outside the window: a poll, not a retransmission request.
      .On(Retransmit(5), WithBadChecksum(make.Data(12, 0, "y")))
      // Nothing at all: a time-out before any flags character.
      .On(kPollLine, "")
      // Cut inside the frame: its slot is asked again after the time-out.
      .On(kPollLine, cut)
      .On(Retransmit(6), make.End(0));

  EXPECT_EQ(FetchFolder(), TransferCompleted);

  // No good frame has come before the last step, so the window stays at slots 0 to 7 throughout: 5
  // and 6 can be asked for, 12 cannot. The two time-outs are answered differently, the silent one
  // by a poll and the cut frame by Retransmit(6).
  EXPECT_EQ(rig.Sent(), request + Retransmit(5) + kPollLine + kPollLine + Retransmit(6) + Ack(0));
  ASSERT_EQ(rig.ui.errors.size(), 4u);
  // Only the start of the text is compared: rfind with position 0 succeeds just when the string
  // begins with "Checksum".
  EXPECT_EQ(rig.ui.errors[0].rfind("Checksum", 0), 0u);
  EXPECT_EQ(rig.ui.errors[1].rfind("Checksum", 0), 0u);
  EXPECT_EQ(rig.ui.errors[2], "Timeout");
  EXPECT_EQ(rig.ui.errors[3], "Timeout");
}

// The server has no script, so each wait ends in a time-out. The elapsed time for repeating the
// request is not restarted by a repeat: the third failure, near tick 165, repeats it again
// although the last repeat was some 55 ticks earlier.
TEST_F(ReceiveWindowTest, SilentServerIsPolledAskedAgainAndGivenUpAtTheSixteenthFailure) {
  const int64_t start = rig.clock.NowMicros();

  EXPECT_EQ(FetchFolder(), TransferStopped);

  // First time-out (3 s): a poll only. From the second (past 5 s) on, the
  // request goes again after each poll. The 16th failure stops at once.
  Bytes expected = request + kPollLine;
  // Failures 2 to 15 give fourteen pairs of poll and request. The sixteenth adds nothing to the
  // line, though it is still listed among the errors.
  for (int failure = 2; failure <= 15; ++failure) expected += kPollLine + request;
  EXPECT_EQ(rig.Sent(), expected);
  EXPECT_EQ(rig.ui.errors, std::vector<std::string>(16, "Timeout"));
  const int32_t ticks = platform::MicrosToTicks(rig.clock.NowMicros() - start);
  // Sixteen time-outs of about 55 ticks make about 880 ticks. The bounds, 864 and 896, leave one
  // tick of slack per time-out.
  EXPECT_GE(ticks, 16 * 54);
  EXPECT_LE(ticks, 16 * 56);
}

// failureTick is the delay, in ticks after the request, at which the bad reply arrives; repeated
// tells whether the request must follow the poll that answers it.
struct RepeatCase {
  int32_t failureTick;
  bool repeated;
};

class RequestRepeatTest : public ReceiveWindowTest,
                          public ::testing::WithParamInterface<RepeatCase> {};

// Two failures occur: the time-out at tick 55, then the bad flags at the tick under test. At 92
// the line carries request, poll, poll, request; at 91 the last request is missing.
TEST_P(RequestRepeatTest, GoesWithThePollOnlyAfterMoreThanNinetyOneTicks) {
  const RepeatCase& c = GetParam();
  // A frame start followed by a bad flags character fails before any slot.
  rig.server.On(request, "\x04\x1F", platform::TicksToMicros(c.failureTick))
      .On(kPollLine, make.End(0));

  EXPECT_EQ(FetchFolder(), TransferCompleted);

  // The first poll answers the time-out at tick 55, too early for a repeat.
  EXPECT_EQ(rig.Sent(), request + kPollLine + kPollLine + (c.repeated ? request : "") + Ack(0));
  EXPECT_EQ(rig.ui.errors, (std::vector<std::string>{"Timeout", "Mauvais flags"}));
}

// The two values sit on either side of the limit: 91 is not more than 91, and 92 is the first tick
// that is.
INSTANTIATE_TEST_SUITE_P(Ticks, RequestRepeatTest,
                         ::testing::Values(RepeatCase{91, false}, RepeatCase{92, true}));

// The flag is raised one second after the request, with no stream open. It is acted on when the
// wait fails: the transfer stops without a question, an abort request or even a poll.
TEST_F(ReceiveWindowTest, CancelWhileWaitingStopsAtTheNextFailure) {
  rig.server.Then([&] { rig.transfer.CancelFlag = 1; }, request, 1'000'000);

  EXPECT_EQ(FetchFolder(), TransferStopped);

  EXPECT_EQ(rig.Sent(), request);
  EXPECT_EQ(rig.ui.errors, std::vector<std::string>{"Timeout"});
  EXPECT_TRUE(rig.ui.messages.empty());
}

// With a stream open, cancelling needs the user's consent and the server's agreement. The loop
// sends the abort request but keeps receiving and acknowledging until the abort frame comes, which
// is what makes the result TransferAborted and not TransferStopped.
TEST_F(ReceiveWindowTest, CancelDuringAStreamAsksThenWaitsForTheServersAbort) {
  rig.ui.answers = {platform::Answer::Yes};
  rig.server.On(request, make.Open(0, 0, protocol::StreamDirectory, 100, "ab"))
      .Then([&] { rig.transfer.CancelFlag = 1; }, Ack(0))
      .On("", make.Data(1, 0, Bytes(40, 'x')))
      .On(Request(protocol::RequestAbort), make.Abort(2, 0));

  EXPECT_EQ(FetchFolder(), TransferAborted);

  ASSERT_EQ(rig.ui.messages.size(), 1u);
  EXPECT_EQ(rig.ui.messages[0].caption, "Interruption utilisateur");
  // The abort request goes out before Ack(1): the flag is noticed while the 40-byte frame is still
  // being read, and that frame is acknowledged once it is complete.
  EXPECT_EQ(rig.Sent(), request + Ack(0) + Request(protocol::RequestAbort) + Ack(1) + Ack(2));
  EXPECT_TRUE(rig.ui.errors.empty());
}

// Three silences last about 165 ticks, well past the 91 after which a waiting request would be
// repeated. Since the stream has opened, the answers are polls alone; repeating the request could
// start the transfer over.
TEST_F(ReceiveWindowTest, RequestIsNotRepeatedOnceAStreamIsOpen) {
  rig.server.On(request, make.Open(0, 0, protocol::StreamDirectory, 100, "A"))
      .On(Ack(0), "")
      .On(kPollLine, "")
      .On(kPollLine, "")
      .On(kPollLine, make.Close(1, 0));

  EXPECT_EQ(FetchFolder(), TransferCompleted);

  EXPECT_EQ(rig.Sent(), request + Ack(0) + kPollLine + kPollLine + kPollLine + Ack(1));
}

// The window belongs to the connection, not to the transfer. The first transfer uses slots 0 to 2,
// so the second must begin at slot 3, with a window of 3 to 10 that leaves slot 0 outside.
TEST_F(ReceiveWindowTest, NumberingGoesOnAcrossTransfersOfOneConnection) {
  rig.server
      .On(request,
          make.Open(0, 0, protocol::StreamDirectory, 2) + make.Data(1, 0, "ab") + make.Close(2, 0))
      // Slot 0 belongs to the previous transfer now: ignored.
      .On(request, make.Data(0, 0, "old") + make.Open(3, 1, protocol::StreamDirectory, 2, "cd") +
                       make.Data(4, 1, "ef") + make.Close(5, 1));

  EXPECT_EQ(FetchFolder(), TransferCompleted);
  EXPECT_EQ(rig.loop.window().nextSlot(), 3);
  // Marks where the first transfer's output ends, so that the second is compared alone.
  const size_t firstEnd = rig.Sent().size();
  EXPECT_EQ(FetchFolder(), TransferCompleted);

  // Slots 0 to 2 were acknowledged in the first transfer, so slot 3, the first frame of the
  // second, completes their group. A group can thus span two transfers.
  EXPECT_EQ(rig.Sent().substr(firstEnd), request + Ack(3) + GroupAck(0) + Ack(4) + Ack(5));
  EXPECT_EQ(rig.catalogue.directory, (std::vector<Bytes>{"ab", "cd", "ef"}));
  EXPECT_EQ(rig.loop.window().nextSlot(), 6);

  // A new connection starts again at slot 0.
  rig.loop.OpenTransferWindow();
  EXPECT_EQ(rig.loop.window().nextSlot(), 0);
  EXPECT_EQ(Lengths(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1}));
}

// One open, twenty data frames and one close make 22 frames for 16 slots, so slots 0 to 5 are used
// twice. The seventeenth frame, with letter "p", is back in slot 0.
TEST_F(ReceiveWindowTest, NumberingWrapsAroundSlotFifteen) {
  std::vector<Bytes> frames{make.Open(0, 0, protocol::StreamDirectory, 20)};
  for (int i = 1; i <= 20; ++i)
    frames.push_back(make.Data(i % 16, 0, Bytes(1, static_cast<char>('a' + i - 1))));
  frames.push_back(make.Close(21 % 16, 0));
  // Joins the frames from one index up to, but not including, another. Bursts have at most eight
  // frames, as many as the window holds.
  auto burst = [&](size_t from, size_t to) {
    Bytes joined;
    for (size_t i = from; i < to && i < frames.size(); ++i) joined += frames[i];
    return joined;
  };
  // A burst leaves when the last slot of the one before is acknowledged; by then the window has
  // moved on to the burst's own slots.
  rig.server.On(request, burst(0, 8)).On(Ack(7), burst(8, 16)).On(Ack(15), burst(16, 22));

  EXPECT_EQ(FetchFolder(), TransferCompleted);

  Bytes joined;
  // The letters are joined before comparing, so the check is on their order and not on how the
  // data was divided when handed on.
  for (const Bytes& chunk : rig.catalogue.directory) joined += chunk;
  EXPECT_EQ(joined, "abcdefghijklmnopqrst");
  // 22 frames from slot 0 leave 22 % 16 = 6 as the next slot.
  EXPECT_EQ(rig.loop.window().nextSlot(), 6);
  EXPECT_TRUE(rig.ui.errors.empty());
}

// Whatever the server sends, the window keeps exactly 8 slots in it, the 8
// that start at the next slot to dispatch.
TEST(ReceiveWindowProperty, RandomFramesNeverBreakTheWindow) {
  // One rig serves all sixty transfers, so the window left by one burst, with whatever frames it
  // still holds, is the starting state of the next.
  ReceiveRig rig;
  FrameMaker make(rig.profile);
  // The fixed seed gives the same sequence on each run, so a failure can be reproduced from the
  // transfer and slot numbers in its message.
  std::mt19937 random(5);
  const int kinds[] = {protocol::StreamFile,
                       protocol::StreamDirectory,
                       protocol::StreamDescription,
                       protocol::StreamNews,
                       255,
                       1};
  for (int transfer = 0; transfer < 60; ++transfer) {
    Bytes burst;
    for (int i = 0; i < 12; ++i) {
      Bytes data(1 + random() % 24, '\0');
      for (char& c : data) c = static_cast<char>(random() & 0xFF);
      // Mostly control frames with small sizes, so streams open and end.
      if (random() % 2 == 0) data[0] = static_cast<char>(random() & 0x3F);
      if (data.size() > 1 && random() % 2 == 0) data[1] = static_cast<char>(0x20 + random() % 16);
      // The flags value runs from 0x20 to 0x7F, so frames fall on all sixteen slots, inside the
      // window or not.
      burst += make.Frame(0x20 + static_cast<int>(random() % 0x60), data);
    }
    // The transfer number is packed in the argument, so each request line differs and its burst
    // answers that transfer alone.
    const Bytes request =
        Request(protocol::RequestFolderOrFile, Packed(static_cast<uint32_t>(transfer)));
    rig.server.On(request, burst);
    rig.loop.SendRequest(protocol::RequestFolderOrFile, 0, Packed(static_cast<uint32_t>(transfer)));
    const int16_t result = rig.loop.ReceiveTransfer("X", kinds[static_cast<size_t>(random() % 6)]);
    ASSERT_GE(result, TransferCompleted);
    ASSERT_LE(result, TransferAborted);

    const int next = rig.loop.window().nextSlot();
    for (int k = 0; k < kSlotCount; ++k) {
      // Counts forward from the next slot, around the end of the numbering. Adding kSlotCount
      // keeps the value from going negative: with next at 14, slot 1 gives (1 - 14 + 16) % 16 = 3
      // and is inside the window.
      const int distance = (k - next + kSlotCount) % kSlotCount;
      const int16_t length = rig.loop.window().slot(k).length;
      if (distance < kWindowSize) {
        EXPECT_GE(length, 0) << "transfer " << transfer << " slot " << k;
      } else {
        EXPECT_EQ(length, -1) << "transfer " << transfer << " slot " << k;
      }
    }
    // The awaited slot must be empty between transfers: a good frame for it would have been
    // dispatched and the window moved on.
    EXPECT_EQ(rig.loop.window().slot(next).length, 0);
    // However the transfer ended, no channel may stay open, or the next transfer would start with
    // a stream left over from this one.
    for (int k = 0; k < kChannelCount; ++k)
      EXPECT_EQ(rig.loop.dispatcher().channel(k).state, ChannelIdle);
  }
}

struct RequestCase {
  int operation;
  int subCode;
  Bytes argument;
  Bytes line;
};

class RequestLineTest : public ::testing::TestWithParam<RequestCase> {};

// Resending must reproduce the same bytes, masking and cutting included. Two sends for two lines
// show that argument, code character and carriage return leave together.
TEST_P(RequestLineTest, IsArgumentCodeCharacterAndCarriageReturn) {
  ReceiveRig rig;
  const RequestCase& c = GetParam();
  rig.loop.SendRequest(c.operation, c.subCode, c.argument);
  EXPECT_EQ(rig.Sent(), c.line);
  rig.loop.ResendRequest();
  EXPECT_EQ(rig.Sent(), c.line + c.line);
  EXPECT_EQ(rig.client.sends, 2);
}

// The code character is 0x60 plus the bits kept. For operation 0x1F and sub-code 7 that is 0x60 +
// 0x1C + 3 = 0x7F; for 0x23 no bit is kept, which leaves 0x60, the backquote.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestLineTest,
    ::testing::Values(RequestCase{protocol::RequestFolderOrFile, 0, "\x20\x7E\x38",
                                  "\x20\x7E\x38`\r"},
                      RequestCase{protocol::RequestNews, 0, "%", "%d\r"},
                      RequestCase{protocol::RequestDescription, 0, "!", "!h\r"},
                      RequestCase{protocol::RequestAbort, 0, "", "l\r"},
                      RequestCase{protocol::RequestIdentification, 0, "", "t\r"},
                      RequestCase{protocol::RequestLeave, 0, "", "x\r"},
                      // Only the operation's bits 2-4 and the sub-code's bits 0-1 count.
                      RequestCase{0x1F, 7, "a", "a\x7F\r"}, RequestCase{0x23, 0, "", "`\r"},
                      // Cut at 15 characters.
                      RequestCase{protocol::RequestFolderOrFile, 0, "ABCDEFGHIJKLMNOPQRST",
                                  "ABCDEFGHIJKLMNO`\r"}));

// With no request remembered, resending sends nothing at all, not even a carriage return.
TEST(RequestLine, NothingToRepeatBeforeTheFirstRequest) {
  ReceiveRig rig;
  rig.loop.ResendRequest();
  EXPECT_EQ(rig.Sent(), "");
}

// A new request replaces the remembered one, so the news request is not sent a second time after
// the abort.
TEST(RequestLine, TheLatestRequestIsTheOneRepeated) {
  ReceiveRig rig;
  rig.loop.SendRequest(protocol::RequestNews, 0, "%");
  rig.loop.SendRequest(protocol::RequestAbort, 0, "");
  rig.loop.ResendRequest();
  EXPECT_EQ(rig.Sent(), "%d\rl\rl\r");
}

}  // namespace
}  // namespace talvoret::receive::receive_test
