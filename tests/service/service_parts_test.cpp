// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the simulated service, each on its own: the login checks, the
// line's pacing and impairments, the frame window and the stream source.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/memory_serial.h"
#include "protocol/wire_codes.h"
#include "service/frame_window.h"
#include "service/line_impairer.h"
#include "service/line_pacer.h"
#include "service/login.h"
#include "service/stream_source.h"

namespace talvoret::service {
namespace {

// --- login checks ----------------------------------------------------------

TEST(LoginChecks, ServiceCodes) {
  struct Case {
    const char* typed;
    const char* expected;
    ServiceCodeVerdict verdict;
    const char* code;
  };
  // An empty expected code lets any typed code through, and the comparison ignores case. The
  // suffix is checked first: "MIRVO" alone fails even though nothing particular is expected, and
  // "*TLV" passes with an empty code.
  const Case cases[] = {
      {"MIRVO*TLV", "", ServiceCodeVerdict::Accepted, "MIRVO"},
      {"mirvo*tlv", "MIRVO", ServiceCodeVerdict::Accepted, "mirvo"},
      {"OTHER*TLV", "MIRVO", ServiceCodeVerdict::UnknownService, "OTHER"},
      {"MIRVO", "", ServiceCodeVerdict::NoSuffix, "MIRVO"},
      {"*TLV", "", ServiceCodeVerdict::Accepted, ""},
      {"", "", ServiceCodeVerdict::NoSuffix, ""},
  };
  for (const Case& c : cases) {
    std::string code;
    EXPECT_EQ(CheckServiceCode(c.typed, c.expected, &code), c.verdict) << c.typed;
    // The code comes back as typed, not folded to upper case, and it is filled in for refused
    // input too, so a caller can report what was asked for.
    EXPECT_EQ(code, c.code) << c.typed;
  }
}

TEST(LoginChecks, MessageFieldsKeepTheInitialisationWhole) {
  size_t fields = 0;
  // Only the initialisation may itself hold the separator, so four fields are taken from the front
  // and two from the back, and what is left is joined again. Here that leaves fields 5 and 6 of 8,
  // giving "AT&F!ATX3".
  const auto m = ParseLoginMessage("KW!acc!pw!Modem!AT&F!ATX3!PC!Linux", &fields);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(fields, 8u);
  EXPECT_EQ(m->keyword, "KW");
  EXPECT_EQ(m->account, "acc");
  EXPECT_EQ(m->password, "pw");
  EXPECT_EQ(m->modem, "Modem");
  EXPECT_EQ(m->init, "AT&F!ATX3");
  EXPECT_EQ(m->machine, "PC");
  EXPECT_EQ(m->system, "Linux");
  // Six fields leave nothing for the initialisation, so the message is rejected. The count is
  // still written and can be used to say why.
  EXPECT_FALSE(ParseLoginMessage("KW!acc!pw!Modem!PC!Linux", &fields).has_value());
  EXPECT_EQ(fields, 6u);
}

TEST(LoginChecks, Verdicts) {
  const std::vector<Account> accounts = {{"MIRVO", "alice", "secret"}, {"MIRVO", "bob", "pw"}};
  struct Case {
    const char* keyword;
    const char* account;
    const char* password;
    LoginVerdict verdict;
  };
  // Keywords match in any case, but account names must match exactly. "alice" with "pw" is refused
  // although bob has that password: name and password must belong to the same account. An unknown
  // keyword gets its own verdict, before the account matters.
  const Case cases[] = {
      {"mirvo", "bob", "pw", LoginVerdict::Accepted},
      {"MIRVO", "alice", "secret", LoginVerdict::Accepted},
      {"MIRVO", "alice", "pw", LoginVerdict::Refused},
      {"MIRVO", "Alice", "secret", LoginVerdict::Refused},
      {"OTHER", "alice", "secret", LoginVerdict::UnknownKeyword},
  };
  for (const Case& c : cases) {
    LoginMessage m;
    m.keyword = c.keyword;
    m.account = c.account;
    m.password = c.password;
    EXPECT_EQ(CheckLogin(accounts, m), c.verdict) << c.keyword << " " << c.account;
  }
}

// --- the line --------------------------------------------------------------

std::string ReadAll(platform::MemoryLine::End& end) {
  std::string out;
  uint8_t buffer[256];
  // Takes what the line holds now and stops at the first empty read. It never waits, so the tests
  // can use it to see exactly what has been released up to a given moment.
  for (int n; (n = end.Read(buffer, sizeof buffer)) > 0;)
    out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
  return out;
}

TEST(LinePacer, ReleasesOneCharacterTimeAfterAnother) {
  Journal journal;
  Impairments none;
  LineImpairer impairer(none, false, 1, journal);
  platform::MemoryLine line;
  LineRates rates;
  // A character takes 10 bits, so 10 / 1200 s, cut down to whole microseconds: 8333. The three
  // characters are due at 8333, 16666 and 24999.
  rates.downstreamBps = 1200;  // 10 bits: 8333 µs a character
  LinePacer pacer(rates, impairer, line.server(), journal);
  pacer.Start(0);
  pacer.Queue("abc", false);
  ASSERT_TRUE(pacer.Flush(0));
  // A character is released when its time on the line is over, not when it starts, so nothing has
  // arrived at time 0.
  EXPECT_EQ(ReadAll(line.client()), "");
  EXPECT_EQ(pacer.NextWake(0, INT64_MAX), 8333);
  ASSERT_TRUE(pacer.Flush(8333));
  EXPECT_EQ(ReadAll(line.client()), "a");
  // Both remaining characters are due by 24999. A late flush catches up on all of them at once and
  // does not release just one per call.
  ASSERT_TRUE(pacer.Flush(3 * 8333));
  EXPECT_EQ(ReadAll(line.client()), "bc");
  EXPECT_EQ(journal.summary.bytesDown, 3);
  EXPECT_EQ(pacer.lastDrain(), 3 * 8333);
}

// A line that takes `room` bytes, then nothing until told to take more.
class FullLine final : public platform::SerialDevice {
 public:
  // Takes as much as there is room for and reports the short count, as a full device would. The
  // caller has to keep the rest and offer it again.
  int Write(const uint8_t* data, size_t count) override {
    const size_t n = std::min(count, room);
    taken.append(reinterpret_cast<const char*>(data), n);
    room -= n;
    return static_cast<int>(n);
  }
  int Read(uint8_t*, size_t) override { return 0; }
  bool HasInput() override { return false; }
  bool WaitForInput(int64_t) override { return false; }
  size_t room = 0;
  std::string taken;
};

// Runs queued behind bytes the line has not taken cannot go before it takes
// them: the pacer does not ask to run again at once (its loop would spin at
// full speed while the line is full), and everything goes, in order, once
// the line takes more.
TEST(LinePacer, WaitsForAFullLineInsteadOfSpinning) {
  Journal journal;
  Impairments none;
  LineImpairer impairer(none, false, 1, journal);
  FullLine line;
  // Room for "abc" only: "de" stays with the pacer as bytes already due but refused, and "fg" has
  // to queue up behind them.
  line.room = 3;
  LinePacer pacer(LineRates{}, impairer, line, journal);
  pacer.Start(0);
  pacer.Queue("abcde", false);
  ASSERT_TRUE(pacer.Flush(0));
  EXPECT_EQ(line.taken, "abc");
  pacer.Queue("fg", false);
  ASSERT_TRUE(pacer.Flush(5));
  // A wake time equal to the present would make the caller loop without rest, and one far off
  // would stall the line. The accepted range is therefore above 5 and up to 10005.
  EXPECT_GT(pacer.NextWake(5, INT64_MAX), 5) << "nothing can go before the line takes more";
  EXPECT_LE(pacer.NextWake(5, INT64_MAX), 5 + 10'000) << "but it is looked at again soon";
  line.room = 100;
  ASSERT_TRUE(pacer.Flush(6));
  EXPECT_EQ(line.taken, "abcdefg");
  // With nothing left to send, the pacer returns the caller's own limit and asks for no wake of
  // its own.
  EXPECT_EQ(pacer.NextWake(6, INT64_MAX), INT64_MAX);
}

TEST(LinePacer, DelaysInputAtTheUpstreamRate) {
  Journal journal;
  Impairments none;
  LineImpairer impairer(none, false, 1, journal);
  platform::MemoryLine line;
  LineRates rates;
  // At 10 bits a character, x is due at 133333 and y one character time later, at 266666.
  rates.upstreamBps = 75;  // 133333 µs a character
  LinePacer pacer(rates, impairer, line.server(), journal);
  const uint8_t sent[] = {'x', 'y'};
  line.client().Write(sent, 2);
  // Both bytes are taken from the line at time 0, but NextInput hands each one over only when its
  // own character time has passed.
  ASSERT_TRUE(pacer.ReadInput(0));
  uint8_t byte = 0;
  EXPECT_FALSE(pacer.NextInput(133'332, &byte));
  ASSERT_TRUE(pacer.NextInput(133'333, &byte));
  EXPECT_EQ(byte, 'x');
  // At 200000 the first byte is gone and the second is still on its way. The arrival of x must not
  // release y early.
  EXPECT_FALSE(pacer.NextInput(200'000, &byte));
  EXPECT_TRUE(pacer.NextInput(266'666, &byte));
  EXPECT_EQ(byte, 'y');
}

TEST(LinePacer, AnEndedCallTakesItsTransferBytesAlongNotTheOthers) {
  Journal journal;
  Impairments none;
  LineImpairer impairer(none, false, 1, journal);
  platform::MemoryLine line;
  LineRates rates;
  rates.downstreamBps = 1200;
  LinePacer pacer(rates, impairer, line.server(), journal);
  pacer.Queue("page", false);
  // The returned value is the position just after the frame in the count of all queued characters:
  // 4 of "page" and 5 of "frame" make 9. Released compares against this position.
  const uint64_t end = pacer.QueueFrame("frame");
  EXPECT_EQ(end, 9u);
  EXPECT_FALSE(pacer.Released(end));
  // Only what came through QueueFrame is dropped. "page" was queued as plain text and must still
  // reach the client.
  pacer.DropTransferBytes();
  ASSERT_TRUE(pacer.Flush(1'000'000));
  EXPECT_EQ(ReadAll(line.client()), "page");
  // The next call's positions start where the kept bytes end.
  EXPECT_EQ(pacer.QueueFrame("x"), 5u);
}

TEST(LineImpairer, DropsCountsAndFallsSilentOnce) {
  Journal journal;
  Impairments imp;
  imp.dropRate = 1.0;
  // The silence counts bytes that enter the impairer, not those that leave it. Both bytes are
  // dropped here, and the silence still falls due after the second.
  imp.silenceAfterBytes = 2;
  imp.silenceMicros = 3'000'000;
  LineImpairer impairer(imp, false, 7, journal);
  std::string emit;
  EXPECT_FALSE(impairer.TakeSilence().has_value());
  impairer.Impair('a', emit);
  impairer.Impair('b', emit);
  EXPECT_EQ(emit, "");
  EXPECT_EQ(journal.summary.impairedBytes, 2);
  // Taking the silence also clears it, so the next call finds nothing. Otherwise the line would
  // fall silent again and again.
  EXPECT_EQ(impairer.TakeSilence(), 3'000'000);
  EXPECT_FALSE(impairer.TakeSilence().has_value());
  EXPECT_TRUE(journal.log.Contains("impairment: line silent for 3000 ms after byte 2"));
}

TEST(LineImpairer, CorruptionChangesOneDataBitOfASevenBitLine) {
  Journal journal;
  Impairments imp;
  imp.corruptRate = 1.0;
  LineImpairer impairer(imp, false, 3, journal);
  // Repeated because the flipped bit is drawn anew for each byte, and a single pass could miss a
  // flip in the eighth bit.
  for (int i = 0; i < 50; ++i) {
    std::string emit;
    impairer.Impair('A', emit);
    ASSERT_EQ(emit.size(), 1u);
    // The exclusive or leaves just the changed bits: 'A' turned into 'C' gives 0x41 ^ 0x43 = 0x02.
    // One bit set means one flip, and a value below 0x80 means the eighth bit was left alone.
    const unsigned diff = static_cast<unsigned char>(emit[0]) ^ 'A';
    EXPECT_EQ(__builtin_popcount(diff), 1);
    EXPECT_LT(diff, 0x80u);
  }
}

// --- the frame window ------------------------------------------------------

struct RecordedOutput final : FrameOutput {
  // Returns the running total of characters, which is the end position of this frame. The window
  // keeps such positions to ask later, through Released, whether a frame has left.
  uint64_t QueueFrame(std::string_view chars) override {
    frames.emplace_back(chars);
    total += chars.size();
    return total;
  }
  bool Released(uint64_t position) const override { return position <= released; }
  std::vector<std::string> frames;
  uint64_t total = 0;
  // The default counts each frame as gone at once. A test sets 0 to hold them all back.
  uint64_t released = UINT64_MAX;
};

struct CountingSource final : FrameSource {
  // Hands out `left` frames and then reports that it has none. `made` runs on when a test refills
  // `left`, so later frames get new letters.
  bool Next(OutgoingFrame* frame) override {
    if (left == 0) return false;
    --left;
    frame->flagsBase = 0x40;
    frame->data = std::string(10, static_cast<char>('a' + made++));
    frame->what = "data";
    return true;
  }
  int left = 0;
  int made = 0;
};

// Members are built in the order they are declared, and the window is given the encoding, output
// and journal, so it has to stay below them.
struct WindowRig {
  Journal journal;
  EncodingChooser encoding{EncodingConfig{}, protocol::LinkProfile::Slow7Bit(), 1};
  RecordedOutput output;
  FrameWindow window{protocol::LinkProfile::Slow7Bit(), encoding, output, journal};
  CountingSource source;
};

TEST(FrameWindow, KeepsAtMostEightFramesUnacknowledged) {
  WindowRig rig;
  rig.source.left = 20;
  rig.window.Fill(rig.source);
  EXPECT_EQ(rig.window.inFlight(), 8);
  EXPECT_EQ(rig.output.frames.size(), 8u);
  // Confirming the oldest frame frees one place. The next Fill sends one frame and not eight,
  // which makes nine in all.
  rig.window.Acknowledge(0);
  rig.window.Fill(rig.source);
  EXPECT_EQ(rig.window.inFlight(), 8);
  EXPECT_EQ(rig.output.frames.size(), 9u);
  EXPECT_EQ(rig.journal.summary.framesSent, 9);
}

TEST(FrameWindow, AnAcknowledgementOutOfOrderResendsTheFramesItOvertook) {
  WindowRig rig;
  rig.source.left = 3;
  rig.window.Fill(rig.source);
  // Slots 0 and 1 were sent before slot 2 and are still open, so its acknowledgement suggests that
  // both were lost, and each is sent once more.
  rig.window.Acknowledge(2);
  EXPECT_EQ(rig.journal.log.Count("frame resent (overtaken)"), 2);
  EXPECT_EQ(rig.journal.summary.retransmissions, 2);
  // Not yet released frames are not resent.
  rig.output.released = 0;
  rig.window.Acknowledge(2);
  EXPECT_EQ(rig.journal.log.Count("frame resent (overtaken)"), 2);
}

TEST(FrameWindow, AGroupAcknowledgementCoversOnlyFramesSentBeforeTheLatestAck) {
  WindowRig rig;
  rig.source.left = 2;
  rig.window.Fill(rig.source);  // slots 0 and 1
  rig.window.Acknowledge(0);    // the client's line read: marks what went before
  rig.source.left = 2;
  rig.window.Fill(rig.source);  // slots 2 and 3, sent after it
  // Group 0 is slots 0 to 3. Slot 0 is already confirmed and slot 1 went out before the last
  // acknowledgement, so it is confirmed now. Slots 2 and 3 stay open, as the client may have
  // written the line before it saw them.
  rig.window.GroupAcknowledge(0);
  EXPECT_EQ(rig.window.inFlight(), 2);
  EXPECT_TRUE(rig.journal.log.Contains("group ack 0 predates slot 2"));
}

TEST(FrameWindow, PollsWithoutAnswerPresumeOneFrameReceived) {
  WindowRig rig;
  rig.source.left = 2;
  rig.window.Fill(rig.source);
  // Nine unanswered polls must give up on one frame only. Confirming both would hide the loss of
  // the second.
  for (int i = 0; i < 9; ++i) rig.window.ResendUnacked("poll", true);
  EXPECT_EQ(rig.journal.log.Count("presumed received"), 1);
  EXPECT_EQ(rig.window.inFlight(), 1);
}

TEST(FrameWindow, AbandonedFramesBecomeFillersOnAnIdleChannel) {
  WindowRig rig;
  rig.source.left = 3;
  rig.window.Fill(rig.source);
  EXPECT_EQ(rig.window.ReplaceInFlightWithFillers(), 3);
  // Cleared so that only the resent frames are counted below. The fillers keep the three slots,
  // since the client still expects those numbers.
  rig.output.frames.clear();
  rig.window.ResendUnacked("abandoned transfer", false);
  ASSERT_EQ(rig.output.frames.size(), 3u);
  EXPECT_EQ(rig.journal.log.Count("filler, 1 bytes"), 3);
}

// --- the stream source -----------------------------------------------------

TEST(StreamSource, OpensSendsItsPiecesAndCloses) {
  Journal journal;
  StreamSource source(nullptr, Impairments{}, 64, journal);
  source.Start(protocol::StreamDescription, 6, {"abc", "def"});
  std::vector<OutgoingFrame> frames;
  // The frame is reset after each round so that no field set for one frame carries over into the
  // next.
  for (OutgoingFrame f; source.Next(&f); f = OutgoingFrame{}) frames.push_back(f);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].flagsBase, 0x20);
  EXPECT_EQ(frames[0].data.substr(frames[0].data.size() - 3), "abc");
  // The opening frame carries its header and the first piece together. Its payload counts the
  // stream's own 3 bytes and leaves out the header.
  EXPECT_EQ(frames[0].payload, 3);
  EXPECT_EQ(frames[1].data, "def");
  EXPECT_EQ(frames[2].what, "control close description channel 0");
  EXPECT_FALSE(source.active());
}

TEST(StreamSource, AStreamShorterThanAnnouncedIsAborted) {
  Journal journal;
  StreamSource source(nullptr, Impairments{}, 64, journal);
  // Announces 9 bytes but has only 3. A normal close would pass a short stream off as complete, so
  // the source ends it with an abort.
  source.Start(protocol::StreamNews, 9, {"abc"});
  OutgoingFrame f;
  ASSERT_TRUE(source.Next(&f));
  ASSERT_TRUE(source.Next(&f));
  EXPECT_EQ(f.what, "control abort news channel 0");
  EXPECT_TRUE(journal.log.Contains("stream aborted: stream shorter than announced"));
  EXPECT_FALSE(source.Next(&f));
}

TEST(StreamSource, AMissingEntryIsOpenedAndAbortedAtOnceOnTheNextChannel) {
  Journal journal;
  StreamSource source(nullptr, Impairments{}, 64, journal);
  source.Start(protocol::StreamDirectory, 0, {});
  OutgoingFrame f;
  ASSERT_TRUE(source.Next(&f));  // channel 0, empty: opened and done
  source.StartMissing(protocol::StreamFile);
  ASSERT_TRUE(source.Next(&f));
  // The empty directory took channel 0 and was finished by its opening frame. The missing file
  // announces 1 byte, so its opening does not complete it and the abort can follow.
  EXPECT_EQ(f.what, "control open file channel 1 size 1");
  ASSERT_TRUE(source.Next(&f));
  EXPECT_EQ(f.what, "control abort channel 1");
  EXPECT_FALSE(source.Next(&f));
}

}  // namespace
}  // namespace talvoret::service
