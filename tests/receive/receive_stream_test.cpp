// SPDX-License-Identifier: GPL-3.0-or-later
// Stream dispatch: opening, end, close and abort frames on the four
// channels, the expected kind of stream, the identification frame and the
// file stream's writes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receive_harness.h"

namespace talvoret::receive::receive_test {
namespace {

// Scripted frames are played to the receive loop, and the tests check what reaches the file sink,
// the catalogue and the progress display, and which bytes go back to the server. The path is the
// same throughout: a script is registered as the answer to the request, the request is sent, and
// ReceiveTransfer runs until the transfer ends with a result code. The script has to be in place
// first, because that call returns only when the transfer is over. Slot numbers in a script run on
// from 0, so a test that needs a second transfer from slot 0 takes a new rig.
const Bytes kFileArgument = protocol::BuildRequestArgument({77, 0});

// Holds one rig per test and the request bytes that the scripts answer. Receive() covers the plain
// case; tests that script several exchanges or look inside a running transfer register on
// rig.server themselves and repeat its last two steps.
class ReceiveStreamTest : public ::testing::Test {
 protected:
  // One request for `kind` and its transfer; the server answers with `frames`.
  int16_t Receive(int kind, const Bytes& frames, std::string_view name = "JEU.ZIP") {
    // The reply is keyed on the request's bytes, so `request` and the SendRequest below must be
    // built from the same code and argument. If they differ, the frames are not played.
    rig.server.On(request, frames);
    rig.loop.SendRequest(protocol::RequestFolderOrFile, 0, kFileArgument);
    return rig.loop.ReceiveTransfer(name, kind);
  }

  ReceiveRig rig;
  FrameMaker make{rig.profile};
  const Bytes request = Request(protocol::RequestFolderOrFile, kFileArgument);
};

struct KindCase {
  int kind;
  std::string title;
};

class StreamKindTest : public ReceiveStreamTest, public ::testing::WithParamInterface<KindCase> {};

// The announced size, 6, is the sum of three two-byte pieces, the first of which travels in the
// opening frame. The catalogue gets the pieces as they were framed, while the sink joins them into
// "abcdef". The consumers of the other kinds must stay empty, which shows that the kind selects
// exactly one destination.
TEST_P(StreamKindTest, OpensFeedsAndClosesItsConsumer) {
  const KindCase& c = GetParam();
  EXPECT_EQ(Receive(c.kind, make.Open(0, 1, c.kind, 6, "ab") + make.Data(1, 1, "cd") +
                                make.Data(2, 1, "ef") + make.Close(3, 1)),
            TransferCompleted);

  const std::vector<Bytes> chunks{"ab", "cd", "ef"};
  EXPECT_EQ(rig.sink.bytes, c.kind == protocol::StreamFile ? "abcdef" : "");
  EXPECT_EQ(rig.catalogue.directory,
            c.kind == protocol::StreamDirectory ? chunks : std::vector<Bytes>{});
  EXPECT_EQ(rig.catalogue.description,
            c.kind == protocol::StreamDescription ? chunks : std::vector<Bytes>{});
  EXPECT_EQ(rig.catalogue.news, c.kind == protocol::StreamNews ? chunks : std::vector<Bytes>{});
  EXPECT_EQ(rig.ui.progressTitle, c.title);
  // The count includes the opening frame's bytes: 2 + 2 + 2 = 6. Both counters can still be read
  // after the close, which sets the state back to idle but leaves the numbers.
  EXPECT_EQ(rig.loop.dispatcher().channel(1).received, 6u);
  EXPECT_EQ(rig.loop.dispatcher().channel(1).size, 6u);
  EXPECT_EQ(rig.loop.dispatcher().channel(1).state, ChannelIdle);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StreamKindTest,
    ::testing::Values(KindCase{protocol::StreamFile, "Réception de JEU.ZIP"},
                      KindCase{protocol::StreamDirectory, "Réception d'un répertoire"},
                      KindCase{protocol::StreamDescription, "Réception d'un descriptif"},
                      KindCase{protocol::StreamNews, "Réception des nouveautés"}));

TEST_F(ReceiveStreamTest, TheTitleShowsTheNameConvertedFromTheServicesCodePage) {
  // "ÉTÉ.ZIP" in code page 850: the title is UTF-8, for either front end.
  EXPECT_EQ(Receive(protocol::StreamFile, make.Open(0, 1, protocol::StreamFile, 2, "ab") +
                                              make.Close(1, 1),
                    "\x90T\x90.ZIP"),
            TransferCompleted);
  EXPECT_EQ(rig.ui.progressTitle, "Réception de ÉTÉ.ZIP");
}

// The frames of a memory line come at one instant, within the pace of the
// progress texts: the last state of the stream is shown all the same.
TEST_F(ReceiveStreamTest, ProgressHeldBackByThePaceShowsTheLastStateOfTheStream) {
  namespace ctl = platform::progress;
  EXPECT_EQ(Receive(protocol::StreamFile, make.Open(0, 0, protocol::StreamFile, 6, "ab") +
                                              make.Data(1, 0, "cd") + make.Data(2, 0, "ef") +
                                              make.Close(3, 0)),
            TransferCompleted);
  // A display left at the opening frame would read 2 received and 4 remaining. At the end it must
  // read 6 and 6 - 6 = 0, with the slider at 1000 for a complete stream.
  EXPECT_EQ(rig.ui.progressTexts[ctl::kReceived], "6");
  EXPECT_EQ(rig.ui.progressTexts[ctl::kRemaining], "0");
  EXPECT_EQ(rig.ui.sliders[ctl::kOverallSlider], 1000);
}

// Ten bytes come for an announced size of 5: the first five are written, the rest is dropped, and
// the transfer completes on this frame without a close or end from the server.
TEST_F(ReceiveStreamTest, SizeSmallerThanTheOpeningFrameEndsTheStreamInside) {
  EXPECT_EQ(Receive(protocol::StreamFile, make.Open(0, 0, protocol::StreamFile, 5, "abcdefghij")),
            TransferCompleted);
  EXPECT_EQ(rig.sink.bytes, "abcde");
  EXPECT_EQ(rig.Sent(), request + Ack(0));
  EXPECT_EQ(rig.loop.dispatcher().channel(0).state, ChannelIdle);
  // -1 stands for no open channel.
  EXPECT_EQ(rig.loop.transfer().openChannel, -1);
}

// An empty file is still a complete transfer: nothing is written, yet the sink is closed once, and
// the opening frame alone ends it.
TEST_F(ReceiveStreamTest, SizeZeroEndsTheTransferWithAnEmptyFile) {
  EXPECT_EQ(Receive(protocol::StreamFile, make.Open(0, 0, protocol::StreamFile, 0)),
            TransferCompleted);
  EXPECT_EQ(rig.sink.bytes, "");
  EXPECT_EQ(rig.sink.writes, 0);
  EXPECT_EQ(rig.sink.closes, 1);
  EXPECT_EQ(rig.Sent(), request + Ack(0));
}

// The size decides, not the payload: with 0 announced, the four bytes of "junk" do not reach the
// catalogue, not even as an empty piece.
TEST_F(ReceiveStreamTest, SizeZeroWithBytesHandsNothingOn) {
  EXPECT_EQ(
      Receive(protocol::StreamDirectory, make.Open(0, 0, protocol::StreamDirectory, 0, "junk")),
      TransferCompleted);
  EXPECT_TRUE(rig.catalogue.directory.empty());
}

class WholeStreamInOpeningTest : public ReceiveStreamTest,
                                 public ::testing::WithParamInterface<bool> {};

// Here the opening frame holds exactly the announced 3 bytes. Unlike a frame that overruns its
// size, this leaves the transfer running on channel 2 until slot 1 brings a close (true) or an end
// (false). Ending early would leave that frame unacknowledged and the slot numbering one behind
// the server's.
TEST_P(WholeStreamInOpeningTest, KeepsTheChannelOpenUntilTheServerEndsIt) {
  const bool closeFrame = GetParam();
  int16_t endCodeAfterOpening = -1;
  // Neither the expected channel 2 nor the -1 of a closed stream, so a probe that did not run
  // shows up in the check below.
  int openChannelAfterOpening = -9;
  rig.server.On(request, make.Open(0, 2, protocol::StreamFile, 3, "abc"))
      .Then(
          [&] {
            endCodeAfterOpening = rig.loop.transfer().endCode;
            openChannelAfterOpening = rig.loop.transfer().openChannel;
          },
          Ack(0))
      .On("", closeFrame ? make.Close(1, 2) : make.End(1, 2));
  rig.loop.SendRequest(protocol::RequestFolderOrFile, 0, kFileArgument);

  EXPECT_EQ(rig.loop.ReceiveTransfer("JEU.ZIP", protocol::StreamFile), TransferCompleted);

  EXPECT_EQ(endCodeAfterOpening, EndRunning);
  EXPECT_EQ(openChannelAfterOpening, 2);
  EXPECT_EQ(rig.sink.bytes, "abc");
  EXPECT_EQ(rig.Sent(), request + Ack(0) + Ack(1));
}

INSTANTIATE_TEST_SUITE_P(CloseOrEnd, WholeStreamInOpeningTest, ::testing::Bool());

// What was written before the abort stays in the sink, which is closed once; the result code is
// what tells the caller that the file is incomplete.
TEST_F(ReceiveStreamTest, AbortOnTheOpenChannelEndsWithResultTwo) {
  EXPECT_EQ(Receive(protocol::StreamFile,
                    make.Open(0, 0, protocol::StreamFile, 100, "ab") + make.Abort(1, 0)),
            TransferAborted);
  EXPECT_EQ(rig.sink.bytes, "ab");
  EXPECT_EQ(rig.sink.closes, 1);
}

// A file the server closes short of its announced size, or announces with a
// size no offset of the program holds (a negative one among them), is broken
// off: it is resumed or given up, never taken as received.
TEST_F(ReceiveStreamTest, FileShorterThanAnnouncedOrOfImpossibleSizeIsBrokenOff) {
  struct Case {
    const char* what;
    uint32_t size;
    Bytes written;
  };
  // The first size is plausible but only 4 of its 100,000 bytes come, and those are kept. The
  // other two have bit 31 set, so they are negative as signed 32-bit numbers, and nothing is
  // written for them.
  const Case cases[] = {{"closed short", 100'000, "abcd"},
                        {"size 2^32 - 1", 0xFFFFFFFF, ""},
                        {"size 2^31", 0x80000000, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The window's numbering goes on from one transfer to the next, so a shared rig would not be
    // awaiting slot 0 in the second case.
    ReceiveRig fresh;
    FrameMaker maker{fresh.profile};
    fresh.server.On(request, maker.Open(0, 0, protocol::StreamFile, c.size, "ab") +
                                 maker.Data(1, 0, "cd") + maker.Close(2, 0));
    fresh.loop.SendRequest(protocol::RequestFolderOrFile, 0, kFileArgument);
    EXPECT_EQ(fresh.loop.ReceiveTransfer("JEU.ZIP", protocol::StreamFile), TransferAborted);
    EXPECT_EQ(fresh.sink.bytes, c.written);
  }
}

// The resent slot 1 names channel 0 again and its bytes go in before slot 2's, so the file comes
// out in order. Exactly one error is reported.
TEST_F(ReceiveStreamTest, FrameNamingAnotherChannelInAFileStreamIsAskedAgain) {
  // Slot 1's flags were damaged into channel 1 (the checksum leaves them
  // out): dropped there, the file would lack its bytes.
  rig.server.On(request, make.Open(0, 0, protocol::StreamFile, 6, "ab") + make.Data(1, 1, "cd"))
      .On(Retransmit(1), make.Data(1, 0, "cd") + make.Data(2, 0, "ef") + make.Close(3, 0));
  rig.loop.SendRequest(protocol::RequestFolderOrFile, 0, kFileArgument);
  EXPECT_EQ(rig.loop.ReceiveTransfer("JEU.ZIP", protocol::StreamFile), TransferCompleted);
  EXPECT_EQ(rig.sink.bytes, "abcdef");
  EXPECT_EQ(rig.ui.errors, std::vector<std::string>{"Mauvais canal"});
}

// Channel 0 is open while the abort names channel 1 and the close channel 3. Neither may end the
// stream, but both use up their slots, so the file's data goes on at slot 3.
TEST_F(ReceiveStreamTest, AbortAndCloseOnAnIdleChannelChangeNothing) {
  EXPECT_EQ(
      Receive(protocol::StreamFile,
              make.Open(0, 0, protocol::StreamFile, 6, "ab") + make.Abort(1, 1) + make.Close(2, 3) +
                  make.Data(3, 0, "cd") + make.Data(4, 0, "ef") + make.Close(5, 0)),
      TransferCompleted);
  EXPECT_EQ(rig.sink.bytes, "abcdef");
}

TEST_F(ReceiveStreamTest, OpeningOfAnotherKindIsIgnoredAndItsDataOnlyCounted) {
  // Control byte 0x04: open, directory, channel 0, while a file was asked.
  EXPECT_EQ(Receive(protocol::StreamFile, make.Control(0, Bytes("\x04", 1) + Packed(3) + "abc") +
                                              make.Data(1, 0, "xyz") + make.Data(2, 1, "12") +
                                              make.End(3)),
            TransferCompleted);
  EXPECT_EQ(rig.sink.writes, 0);
  EXPECT_TRUE(rig.catalogue.directory.empty());
  // These 3 bytes are "xyz" from slot 1; counting the ignored opening's "abc" as well would give
  // 6. The 2 on channel 1 are "12", accepted because no file stream is open to make that channel a
  // wrong one.
  EXPECT_EQ(rig.loop.dispatcher().channel(0).received, 3u);
  EXPECT_EQ(rig.loop.dispatcher().channel(1).received, 2u);
  EXPECT_EQ(rig.ui.progressTitle, "Attente trame de contrôle");
}

// The same control frame as in the test before, now accepted: the kind that was asked for makes
// the difference, not the frame.
TEST_F(ReceiveStreamTest, DirectoryOpeningIsTakenWhenADirectoryWasAsked) {
  EXPECT_EQ(Receive(protocol::StreamDirectory,
                    make.Control(0, Bytes("\x04", 1) + Packed(3) + "abc") + make.Close(1, 0)),
            TransferCompleted);
  EXPECT_EQ(rig.catalogue.directory, (std::vector<Bytes>{"abc"}));
}

// 0x14 is 0x10 added to the directory opening 0x04, and a directory is what was asked for, so
// taking the kind bits first would wrongly deliver "abc".
TEST_F(ReceiveStreamTest, ControlByteOfEndKindEndsTheTransfer) {
  // 0x14 carries bits 4-5 of an end frame, whatever its kind bits say.
  EXPECT_EQ(
      Receive(protocol::StreamDirectory, make.Control(0, Bytes("\x14", 1) + Packed(3) + "abc")),
      TransferCompleted);
  EXPECT_TRUE(rig.catalogue.directory.empty());
}

// Nothing of channel 1 counts here: its opening byte "b" and its data "c" are not delivered, and
// its close does not end the transfer. The close of channel 0 does, with 1 of 10 bytes received; a
// directory cut short this way still completes, where a file would be broken off.
TEST_F(ReceiveStreamTest, SecondOpeningWhileOneIsOpenIsIgnored) {
  EXPECT_EQ(Receive(protocol::StreamDirectory,
                    make.Open(0, 0, protocol::StreamDirectory, 10, "a") +
                        make.Open(1, 1, protocol::StreamDirectory, 5, "b") + make.Data(2, 1, "c") +
                        make.Close(3, 1) + make.Close(4, 0)),
            TransferCompleted);
  EXPECT_EQ(rig.catalogue.directory, (std::vector<Bytes>{"a"}));
  // The group acknowledgement follows Ack(3), when slots 0 to 3 have been acknowledged; slot 4
  // begins the next group.
  EXPECT_EQ(rig.Sent(), request + Ack(0) + Ack(1) + Ack(2) + Ack(3) + GroupAck(0) + Ack(4));
}

// With the opening refused, channel 0 stays idle and the data of slot 1 has no stream to go to, so
// it is not written.
TEST_F(ReceiveStreamTest, OpeningTooShortForItsSizeOpensNothing) {
  // A head announcing three continuation bytes that the frame does not hold.
  EXPECT_EQ(Receive(protocol::StreamFile, make.Control(0, Bytes("\x00\x50\x41", 3)) +
                                              make.Data(1, 0, "xy") + make.End(2)),
            TransferCompleted);
  EXPECT_EQ(rig.sink.writes, 0);
  EXPECT_EQ(rig.loop.dispatcher().channel(0).state, ChannelIdle);
}

TEST_F(ReceiveStreamTest, IdentificationFrameReachesTheCatalogueAndEndsTheTransfer) {
  // The length is given because the text contains zero bytes, at which a plain literal would be
  // cut: 6 letters, 6 zeros and 4 letters make 16.
  const Bytes message("BANQUE\0\0\0\0\0\0rest", 16);
  EXPECT_EQ(Receive(255, make.Identification(0, Bytes(1, '\0') + message) + make.End(1)),
            TransferCompleted);
  ASSERT_EQ(rig.catalogue.identifications.size(), 1u);
  EXPECT_EQ(rig.catalogue.identifications[0], message);
  // The identification itself ends the transfer, so the end frame in slot 1 gets no
  // acknowledgement. The zero byte put before the message is not part of what the catalogue
  // receives.
  EXPECT_EQ(rig.Sent(), request + Ack(0));
}

// The leading byte is 0x01 instead of 0. The frame is acknowledged but not handed on, and the
// transfer continues to the end frame, hence the Ack(1) that the accepted identification does not
// produce.
TEST_F(ReceiveStreamTest, IdentificationWithLowBitsSetIsIgnored) {
  EXPECT_EQ(Receive(255, make.Identification(0, "\x01MESSAGE") + make.End(1)), TransferCompleted);
  EXPECT_TRUE(rig.catalogue.identifications.empty());
  EXPECT_EQ(rig.Sent(), request + Ack(0) + Ack(1));
}

// The script holds no close or end frame, so the transfer has to complete on these two frames even
// though neither has a receiver.
TEST_F(ReceiveStreamTest, FramesWithoutACatalogueAreDropped) {
  rig.loop.AttachCatalogue(nullptr, nullptr);
  EXPECT_EQ(Receive(protocol::StreamDirectory, make.Open(0, 0, protocol::StreamDirectory, 2, "ab") +
                                                   make.Identification(1, Bytes(1, '\0'))),
            TransferCompleted);
}

// An abort goes through the same clean-up as a normal end. A resume base of 20000 left behind
// would be carried into the next transfer's figures.
TEST_F(ReceiveStreamTest, EndOfTransferClosesTheFileAndResetsTheStatistics) {
  rig.stats.SetResumeBase(20000);
  EXPECT_EQ(Receive(protocol::StreamFile,
                    make.Open(0, 0, protocol::StreamFile, 30000, "abc") + make.Abort(1, 0)),
            TransferAborted);
  EXPECT_EQ(rig.sink.closes, 1);
  EXPECT_EQ(rig.stats.expectedSize(), 0u);
  EXPECT_EQ(rig.transfer.ResumeBase, 0);
  for (int k = 0; k < kChannelCount; ++k)
    EXPECT_EQ(rig.loop.dispatcher().channel(k).state, ChannelIdle);
}

// After the opening the server sends nothing more, so the loop gives up by itself: the result is
// TransferStopped, not the TransferAborted of a server's abort frame. The sink and the channel
// must be released on this path too.
TEST_F(ReceiveStreamTest, TransferCutWhileAStreamIsOpenLeavesEveryChannelIdle) {
  rig.server.On(request, make.Open(0, 3, protocol::StreamFile, 30000, "abc"));
  rig.loop.SendRequest(protocol::RequestFolderOrFile, 0, kFileArgument);
  // Errors past the twelfth ask the server to abort; it stays silent.
  EXPECT_EQ(rig.loop.ReceiveTransfer("JEU.ZIP", protocol::StreamFile), TransferStopped);
  EXPECT_EQ(rig.sink.closes, 1);
  EXPECT_EQ(rig.loop.dispatcher().channel(3).state, ChannelIdle);
  EXPECT_EQ(rig.stats.expectedSize(), 0u);
  EXPECT_NE(rig.Sent().find(Request(protocol::RequestAbort)), Bytes::npos);
}

// Each turn's acknowledgements are handed on to the line at the end of the
// turn, before the next frame of the same read is decoded: a port that
// holds sends while input is buffered would otherwise keep them until the
// read is spent, and the service's window would wait for them.
TEST_F(ReceiveStreamTest, EachTurnHandsItsAcknowledgementsOnBeforeTheNextFrame) {
  EXPECT_EQ(Receive(protocol::StreamFile, make.Open(0, 0, protocol::StreamFile, 6, "ab") +
                                              make.Data(1, 0, "cd") + make.Data(2, 0, "ef") +
                                              make.Close(3, 0)),
            TransferCompleted);
  // Each bar marks one handing on. The request shares the first part with Ack(0), and the last bar
  // follows a handing on that had nothing new to send.
  EXPECT_EQ(rig.client.handedOn,
            request + Ack(0) + "|" + Ack(1) + "|" + Ack(2) + "|" + Ack(3) + GroupAck(0) + "|" + "|");
}

// Three frames carry data, the opening included, so the question comes three times. The two
// refusals let the transfer go on; the third answer sends the abort request, and the transfer then
// ends when the server's abort arrives in slot 3.
TEST_F(ReceiveStreamTest, FailedWriteAsksWhetherToInterruptAtEachDataFrame) {
  rig.sink.failing = true;
  rig.ui.answers = {platform::Answer::No, platform::Answer::No, platform::Answer::Yes};
  rig.server
      .On(request, make.Open(0, 0, protocol::StreamFile, 100, "ab") + make.Data(1, 0, "cd") +
                       make.Data(2, 0, "ef"))
      .On(Request(protocol::RequestAbort), make.Abort(3, 0));
  rig.loop.SendRequest(protocol::RequestFolderOrFile, 0, kFileArgument);

  EXPECT_EQ(rig.loop.ReceiveTransfer("JEU.ZIP", protocol::StreamFile), TransferAborted);

  ASSERT_EQ(rig.ui.messages.size(), 3u);
  for (const platform::Message& m : rig.ui.messages) {
    EXPECT_EQ(m.text, "Souhaitez-vous interrompre le transfert?");
    EXPECT_EQ(m.caption, "Problème d'écriture disque");
  }
  // The abort request goes out before Ack(2), because a frame's data is handled before the frame
  // is acknowledged.
  EXPECT_EQ(rig.Sent(), request + Ack(0) + Ack(1) + Request(protocol::RequestAbort) + Ack(2) +
                            Ack(3) + GroupAck(0));
}

}  // namespace
}  // namespace talvoret::receive::receive_test
