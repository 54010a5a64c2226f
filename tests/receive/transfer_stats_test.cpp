// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window's counters: idle texts, amounts, rates and durations in
// every unit, the error limits and the interruption of a transfer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "receive/transfer_stats.h"
#include "shell/settings.h"
#include "support/fake_ui.h"

namespace talvoret::receive {
namespace {

namespace ctl = platform::progress;
using platform::Answer;

// The argument is kept as a string because the sender receives a view, whose characters may be
// gone by the time a test looks at them.
struct SentRequest {
  int operation;
  int subCode;
  std::string argument;
};

// Stands in for the receive loop behind TransferStats: it stores the requests and counts the
// flushes, so tests can check what an interruption sends and whether it was flushed before a
// message.
class RecordingSender final : public RequestSender {
 public:
  void SendRequest(int operation, int subCode, std::string_view argument) override {
    requests.push_back({operation, subCode, std::string(argument)});
  }
  void FlushSent() override { ++flushes; }
  std::vector<SentRequest> requests;
  int flushes = 0;
};

// Drives TransferStats with a fake window, a virtual clock and a recording sender, so the texts
// and amounts depend only on the calls made. stats must stay the last member: it is built from ui,
// clock, settings and transfer, which have to exist first.
class TransferStatsTest : public ::testing::Test {
 protected:
  TransferStatsTest() { stats.SetRequestSender(&sender); }

  // Aims at an absolute tick and advances by the difference, so the clock lands on that tick's own
  // time and the rounding of one conversion does not add to the next.
  void AdvanceTicks(int32_t ticks) {
    clock.Advance(platform::TicksToMicros(clock.TickCount() + ticks) - clock.NowMicros());
  }
  // A transfer whose stream is open.
  void OpenStream(uint32_t size = 10000) {
    // The order matters: waiting resets the window, the frame header ends the wait and starts the
    // elapsed time, and the stream start brings the title and the size the counters need.
    stats.ShowWaiting();
    stats.ShowFrameHeader(0x40, 100);
    stats.ShowStreamStart("Réception de FICHIER.ZIP", size);
  }
  std::string Text(int control) { return ui.progressTexts[control]; }

  platform::VirtualClock clock{1'000'000};
  testing::FakeUi ui;
  shell::Settings settings;
  RecordingSender sender;
  platform::TransferState transfer;
  TransferStats stats{ui, clock, settings, transfer};
};

TEST_F(TransferStatsTest, WaitingShowsTheIdleWindow) {
  // A slider and an old error are planted first, so that the zero and the empty list below prove a
  // reset and not just an untouched window.
  ui.sliders[ctl::kOverallSlider] = 700;
  ui.errors = {"old"};
  stats.ShowWaiting();
  EXPECT_TRUE(ui.progressWindowOpen);
  EXPECT_EQ(ui.progressTitle, "Attente trame de contrôle");
  EXPECT_EQ(Text(ctl::kReceived), "-------");
  EXPECT_EQ(Text(ctl::kElapsed), "-:--:--");
  EXPECT_EQ(Text(ctl::kRate), "----");
  EXPECT_EQ(Text(ctl::kRemaining), "-------");
  EXPECT_EQ(Text(ctl::kTimeLeft), "-:--:--");
  EXPECT_EQ(Text(ctl::kFrameSlot), "--");
  EXPECT_EQ(Text(ctl::kFrameLength), "---");
  EXPECT_EQ(ui.sliders[ctl::kOverallSlider], 0);
  EXPECT_EQ(ui.sliders[ctl::kFrameSlider], 0);
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(stats.waiting());
  EXPECT_EQ(stats.expectedSize(), 0u);
}

// The check of a file just received waits over that file as it ended; a
// check of any other file, or one after a transfer that was not that file
// completed, waits over the idle texts.
TEST_F(TransferStatsTest, TheCheckOfTheFileJustReceivedShowsThatFile) {
  struct Case {
    const char* checked;
    bool completed;  // the file's transfer completed before the check
    bool showsFile;
  };
  // The third case has the right name but no KeepShownFile call. As the same stats object serves
  // all three, it also shows that the file kept in an earlier round is not remembered.
  const Case cases[] = {
      {"FICHIER.ZIP", true, true},
      {"AUTRE.ZIP", true, false},
      {"FICHIER.ZIP", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.checked) + (c.completed ? " completed" : " not completed"));
    OpenStream(1000);
    stats.UpdateProgress(1000);
    // Expected size 0 marks the stream as over. The file's amounts must survive this, since the
    // check shows them afterwards.
    stats.SetExpectedSize(0);
    if (c.completed) stats.KeepShownFile("FICHIER.ZIP");
    // A fresh window, as the check may find it.
    ui.progressTexts.clear();
    ui.sliders.clear();
    stats.ShowWaitingForCheckOf(c.checked);
    EXPECT_EQ(ui.progressTitle,
              c.showsFile ? "Réception de FICHIER.ZIP" : "Attente trame de contrôle");
    EXPECT_EQ(Text(ctl::kReceived), c.showsFile ? "1000" : "-------");
    EXPECT_EQ(Text(ctl::kRemaining), c.showsFile ? "0" : "-------");
    // The slider counts in thousandths, so 1000 is a full bar for the finished file.
    EXPECT_EQ(ui.sliders[ctl::kOverallSlider], c.showsFile ? 1000 : 0);
    EXPECT_TRUE(stats.waiting());
    EXPECT_EQ(stats.expectedSize(), 0u) << "nothing counted until a stream opens";
  }
}

// The slot is the low four bits of the flags: 0x4B gives 0xB, shown as 11. The header also empties
// the frame slider and ends the waiting state; a progress report then returns 0, meaning go on.
TEST_F(TransferStatsTest, FrameHeaderShowsSlotAndLength) {
  stats.ShowWaiting();
  ui.sliders[ctl::kFrameSlider] = 500;
  stats.ShowFrameHeader(0x4B, 504);
  EXPECT_EQ(Text(ctl::kFrameSlot), "11");
  EXPECT_EQ(Text(ctl::kFrameLength), "504");
  EXPECT_EQ(ui.sliders[ctl::kFrameSlider], 0);
  EXPECT_FALSE(stats.waiting());
  EXPECT_EQ(stats.ReportFrameProgress(420), 0);
  EXPECT_EQ(ui.sliders[ctl::kFrameSlider], 420);
}

TEST_F(TransferStatsTest, FormatsRatesDurationsAndAmounts) {
  // 182 ticks are ten seconds, so 1234 bytes give 123.4 a second. Rates up to 100.0 show one
  // decimal and larger ones none, and both are cut, not rounded: 100 bytes a second is 351.56
  // Ko/h, shown as 351, and 5.86 Ko/mn, shown as 5.8. With no bytes or no ticks, Debit is the
  // rate.
  const struct {
    uint8_t unit;
    int32_t debit;
    uint32_t bytes;
    int32_t ticks;
    const char* text;
  } rates[] = {
      {0, 100, 1234, 182, "123 cps"},
      {0, 100, 1000, 182, "100.0 cps"},  // exactly 100.0
      {0, 100, 1005, 182, "100 cps"},    // 100.5
      {0, 100, 0, 0, "100.0 cps"},       // "Debit" before any byte
      {0, 100, 500, 0, "100.0 cps"},
      {2, 85, 0, 0, "0.0 Ko/s"},
      {1, 100, 0, 0, "6000 o/mn"},
      {2, 100, 0, 0, "0.0 Ko/s"},
      {3, 100, 0, 0, "5.8 Ko/mn"},
      {4, 100, 0, 0, "351 Ko/h"},
      {5, 100, 0, 0, "0.3 Mo/h"},
      {2, 100, 1024 * 182, 182, "18.2 Ko/s"},
      {5, 100, 104857600, 182 * 360, "100.0 Mo/h"},
  };
  for (const auto& r : rates) {
    settings.Unit = r.unit;
    settings.Debit = r.debit;
    EXPECT_EQ(stats.FormatRate(r.bytes, r.ticks), r.text) << r.bytes << " in unit " << int{r.unit};
  }
  // The loop leaves unit 5 behind; both settings are put back because the durations and rates
  // below fall back on a Debit of 100.
  settings.Unit = 0;
  settings.Debit = 100;
  // Bytes divided by rate give whole seconds: 3725 is 1:02:05, and 59 bytes at 60 a second are cut
  // to zero. A rate of 0 takes Debit instead, so 10000 bytes last 100 seconds.
  const struct {
    uint32_t bytes;
    int32_t rate;
    const char* text;
  } durations[] = {
      {3725, 1, "1:02:05"}, {36000, 1, "10:00:00"}, {10000, 0, "0:01:40"},
      {59, 60, "0:00:00"},  {0, 5, "0:00:00"},
  };
  for (const auto& d : durations) EXPECT_EQ(stats.FormatDuration(d.bytes, d.rate), d.text);
  // Bytes a second, cut to a whole number: 1820 bytes in ten seconds are 182, and 1819 are 181.9,
  // hence 181. Without bytes or without ticks the result is Debit.
  EXPECT_EQ(stats.ComputeRate(1820, 182), 182);
  EXPECT_EQ(stats.ComputeRate(1819, 182), 181);
  EXPECT_EQ(stats.ComputeRate(0, 182), 100);
  EXPECT_EQ(stats.ComputeRate(1820, 0), 100);
}

// The rate is 0 and so is the Debit that would replace it. The division then uses 1, and 500 bytes
// show as 500 seconds, 0:08:20.
TEST_F(TransferStatsTest, ZeroDebitDoesNotDivideByZero) {
  settings.Debit = 0;
  EXPECT_EQ(stats.FormatDuration(500, 0), "0:08:20");
}

// No byte has come, so the rate shown is Debit, and the time left is 10000 / 100 = 100 seconds.
TEST_F(TransferStatsTest, StreamStartBeforeAnyByteUsesDebit) {
  OpenStream(10000);
  EXPECT_EQ(ui.progressTitle, "Réception de FICHIER.ZIP");
  EXPECT_EQ(Text(ctl::kReceived), "0");
  EXPECT_EQ(Text(ctl::kElapsed), "0:00:00");
  EXPECT_EQ(Text(ctl::kRate), "100.0 cps");
  EXPECT_EQ(Text(ctl::kRemaining), "10000");
  EXPECT_EQ(Text(ctl::kTimeLeft), "0:01:40");
  EXPECT_EQ(ui.sliders[ctl::kOverallSlider], 0);
}

// The stream's size is what is still to come, and the resume base is added to the received amount
// and to the total: 20000 of 50000 bytes put the slider at 400.
TEST_F(TransferStatsTest, ResumedDownloadCountsTheResumeBase) {
  stats.SetResumeBase(20000);
  OpenStream(30000);
  EXPECT_EQ(Text(ctl::kReceived), "20000");
  EXPECT_EQ(Text(ctl::kRemaining), "30000");
  EXPECT_EQ(ui.sliders[ctl::kOverallSlider], 400);
}

// The clock for the rate starts at the first frame header, so the 500 ticks of waiting are left
// out. 2000 bytes over the next 182 ticks are 200 a second, and the remaining 3000 take 15
// seconds.
TEST_F(TransferStatsTest, ProgressCountsFromTheFirstFrameHeader) {
  stats.ShowWaiting();
  AdvanceTicks(500);  // waiting for the server does not count
  stats.ShowFrameHeader(0x40, 504);
  stats.ShowStreamStart("Réception d'un répertoire", 5000);
  AdvanceTicks(182);
  stats.UpdateProgress(2000);
  EXPECT_EQ(Text(ctl::kReceived), "2000");
  EXPECT_EQ(Text(ctl::kElapsed), "0:00:10");
  EXPECT_EQ(Text(ctl::kRate), "200 cps");
  EXPECT_EQ(Text(ctl::kRemaining), "3000");
  EXPECT_EQ(Text(ctl::kTimeLeft), "0:00:15");
  EXPECT_EQ(ui.sliders[ctl::kOverallSlider], 400);
}

// 50,000,000 times 1000 does not fit in 32 bits, so the slider's thousandths need a wider product
// or another order of operations.
TEST_F(TransferStatsTest, LargeFilesKeepAnExactSlider) {
  OpenStream(100'000'000);
  // Without this step the update would come too soon after the stream start and be held back.
  clock.Advance(kProgressPaceMicros);
  stats.UpdateProgress(50'000'000);
  EXPECT_EQ(ui.sliders[ctl::kOverallSlider], 500);
  // A server sending past its announced size leaves nothing remaining.
  clock.Advance(kProgressPaceMicros);
  stats.UpdateProgress(100'000'100);
  // The received count is 100 past the announced size. An unsigned subtraction would wrap to a
  // huge number, so the remaining amount has to stop at 0 and the slider at 1000.
  EXPECT_EQ(Text(ctl::kRemaining), "0");
  EXPECT_EQ(ui.sliders[ctl::kOverallSlider], 1000);
}

// With no stream open there is no expected size to count against, so the update leaves the idle
// dashes in place.
TEST_F(TransferStatsTest, NothingIsShownWithoutAStream) {
  stats.ShowWaiting();
  stats.UpdateProgress(1234);
  EXPECT_EQ(Text(ctl::kReceived), "-------");
}

// Two limits apply while a stream is open. The thirteenth error interrupts the transfer by itself,
// and the sixteenth returns -2, which ends the loop even if the server has not answered.
TEST_F(TransferStatsTest, ErrorsAreListedThenLimited) {
  OpenStream();
  for (int i = 1; i <= 12; ++i) {
    EXPECT_EQ(stats.ReportFrameError("Timeout"), -1);
    // The error list follows its newest line, whose index is one less than the number of errors so
    // far.
    EXPECT_EQ(ui.errorTop, i - 1);
  }
  EXPECT_TRUE(ui.messages.empty());
  // The thirteenth error still returns -1: the abort has been requested, but the loop must go on
  // to receive the server's reply.
  EXPECT_EQ(stats.ReportFrameError("Mauvais flags"), -1);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Le téléchargement est interrompu.");
  EXPECT_EQ(ui.messages[0].caption, "Trop d'erreurs!");
  EXPECT_EQ(ui.messages[0].icon, platform::Icon::Exclamation);
  ASSERT_EQ(sender.requests.size(), 1u);
  EXPECT_EQ(sender.requests[0].operation, protocol::RequestAbort);
  EXPECT_EQ(sender.requests[0].subCode, 0);
  EXPECT_EQ(sender.requests[0].argument, "");
  EXPECT_EQ(ui.progressTitle, "Attente réponse du serveur");
  EXPECT_EQ(transfer.AbortFlag, 1);
  EXPECT_EQ(stats.ReportFrameError("Timeout"), -1);
  EXPECT_EQ(stats.ReportFrameError("Timeout"), -1);
  EXPECT_EQ(stats.ReportFrameError("Timeout"), -2);  // the 16th
  // Errors 14 to 16 are listed but bring no second message and no second abort request, because
  // the transfer is already being interrupted.
  EXPECT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(sender.requests.size(), 1u);
  EXPECT_EQ(ui.errors.size(), 16u);
  EXPECT_EQ(ui.errors[12], "Mauvais flags");
  EXPECT_EQ(ui.errorTop, 15);
}

// Without a stream there is nothing to abort on the server, so the thirteenth error passes without
// message or request and just the final limit counts.
TEST_F(TransferStatsTest, ErrorsWithoutAStreamOnlyStopAtTheSixteenth) {
  stats.ShowWaiting();
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(stats.ReportFrameError("Timeout"), -1);
  EXPECT_EQ(stats.ReportFrameError("Timeout"), -2);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(sender.requests.empty());
}

// With no stream the cancellation needs no question: progress returns 1 and an error returns -2,
// both meaning stop. The flag is cleared when it is acted on, so the next progress report returns
// 0 again.
TEST_F(TransferStatsTest, CancelBeforeAnyStreamStopsAtOnce) {
  stats.ShowWaiting();
  transfer.CancelFlag = 1;
  EXPECT_EQ(stats.ReportFrameProgress(10), 1);
  EXPECT_EQ(transfer.CancelFlag, 0);
  EXPECT_EQ(stats.ReportFrameProgress(20), 0);
  transfer.CancelFlag = 1;
  EXPECT_EQ(stats.ReportFrameError("Timeout"), -2);
  EXPECT_EQ(transfer.CancelFlag, 0);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(TransferStatsTest, CancelDuringAStreamAsksFirst) {
  OpenStream();
  ui.answers = {Answer::No};
  transfer.CancelFlag = 1;
  // Refusing leaves everything as it was: the result is 0, the title stays, no request goes out
  // and AbortFlag remains 0.
  EXPECT_EQ(stats.ReportFrameProgress(10), 0);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Souhaitez-vous interrompre le transfert?");
  EXPECT_EQ(ui.messages[0].caption, "Interruption utilisateur");
  EXPECT_EQ(ui.messages[0].buttons, platform::Buttons::YesNo);
  EXPECT_EQ(ui.messages[0].icon, platform::Icon::Question);
  EXPECT_EQ(ui.messages[0].owner, platform::Owner::ProgressWindow);
  EXPECT_TRUE(sender.requests.empty());
  EXPECT_EQ(ui.progressTitle, "Réception de FICHIER.ZIP");
  EXPECT_EQ(transfer.AbortFlag, 0);

  // The same cancellation, now noticed through an error. Consent sends the abort request and sets
  // the expected size to 0, so later progress is no longer counted.
  ui.answers = {Answer::Yes};
  transfer.CancelFlag = 1;
  EXPECT_EQ(stats.ReportFrameError("Timeout"), -1);  // goes on until the server answers
  ASSERT_EQ(sender.requests.size(), 1u);
  EXPECT_EQ(sender.requests[0].operation, protocol::RequestAbort);
  EXPECT_EQ(ui.progressTitle, "Attente réponse du serveur");
  EXPECT_EQ(transfer.AbortFlag, 1);
  EXPECT_EQ(stats.expectedSize(), 0u);

  // A second interruption in the same transfer does nothing.
  stats.InterruptTransfer(InterruptByUser);
  stats.InterruptTransfer(InterruptDiskProblem);
  // Two messages in all, the one refused and the one accepted; the two further interruptions added
  // none.
  EXPECT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(sender.requests.size(), 1u);
}

// A disk problem asks the same question as the user's own cancellation; the caption alone tells
// them apart.
TEST_F(TransferStatsTest, DiskProblemAsksUnderItsOwnCaption) {
  OpenStream();
  ui.answers = {Answer::Yes};
  stats.InterruptTransfer(InterruptDiskProblem);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Problème d'écriture disque");
  EXPECT_EQ(ui.messages[0].text, "Souhaitez-vous interrompre le transfert?");
  EXPECT_EQ(sender.requests.size(), 1u);
}

// A message box holds up the loop while the user thinks, so characters still waiting to be sent
// must leave first, whatever the reason for the interruption.
TEST_F(TransferStatsTest, WhatWasSentReachesTheLineBeforeAMessageWaitsForTheUser) {
  for (const int reason : {InterruptByUser, InterruptDiskProblem, InterruptTooManyErrors}) {
    SCOPED_TRACE(reason);
    OpenStream();
    sender.flushes = 0;
    // Starts at -1 so that a message that never came can be told from one shown before the flush,
    // which would leave 0.
    int flushedAtMessage = -1;
    ui.onMessage = [&](const platform::Message&) { flushedAtMessage = sender.flushes; };
    ui.answers = {Answer::No};
    stats.InterruptTransfer(reason);
    EXPECT_EQ(flushedAtMessage, 1);
  }
}

// Even too many errors have no effect here: without an open stream there is no message, no request
// and no abort flag.
TEST_F(TransferStatsTest, InterruptionWithoutAStreamDoesNothing) {
  stats.ShowWaiting();
  stats.InterruptTransfer(InterruptTooManyErrors);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(sender.requests.empty());
  EXPECT_EQ(transfer.AbortFlag, 0);
}

// The clock stands still, so updates are stored but not drawn. A question, CatchUpProgress or a
// new stream has to bring the window up to date without waiting for the pace.
TEST_F(TransferStatsTest, ProgressHeldBackByThePaceIsShownWhenItCounts) {
  OpenStream(10000);
  stats.UpdateProgress(4000);
  EXPECT_EQ(Text(ctl::kReceived), "0") << "not made again within a tenth of a second";
  std::string atQuestion;
  ui.onMessage = [&](const platform::Message&) { atQuestion = Text(ctl::kReceived); };
  // The refusal keeps the stream open, so the counting below can go on.
  ui.answers = {Answer::No};
  stats.InterruptTransfer(InterruptByUser);
  EXPECT_EQ(atQuestion, "4000") << "the question comes with the amounts as they are";
  // The next stream's title comes after the last state of this one, and
  // its own first state at once.
  stats.UpdateProgress(7000);
  stats.CatchUpProgress();
  EXPECT_EQ(Text(ctl::kReceived), "7000");
  EXPECT_EQ(Text(ctl::kRemaining), "3000");
  // This held count belongs to the old stream. The next stream must start from 0 and not show 7500
  // once the pace allows.
  stats.UpdateProgress(7500);
  stats.ShowStreamStart("Réception de AUTRE.ZIP", 500);
  EXPECT_EQ(Text(ctl::kReceived), "0");
  EXPECT_EQ(Text(ctl::kRemaining), "500");
  // Lets the pace run out after the new stream's first display, so that the count of 100 is drawn
  // directly.
  clock.Advance(kProgressPaceMicros);
  stats.UpdateProgress(100);
  EXPECT_EQ(Text(ctl::kReceived), "100");
}

// A Minitel line brings about 110 bytes a second, one frame after another:
// every count that comes a tenth of a second after the last one shown is
// shown, whatever a front end redraws in between.
TEST_F(TransferStatsTest, OnASlowLineEveryFrameMovesTheProgress) {
  OpenStream(20000);
  // About 582,000 microseconds a frame, well over the tenth of a second that separates two
  // displays.
  const int64_t frameMicros = 64 * 1'000'000 / 110;  // a 64-byte frame
  // The last multiple of 64 within the size is 19968, so the stream is still 32 bytes short when
  // the loop ends.
  for (uint32_t received = 64; received <= 20000; received += 64) {
    clock.Advance(frameMicros);
    stats.UpdateProgress(received);
    ASSERT_EQ(Text(ctl::kReceived), std::to_string(received));
    ASSERT_EQ(Text(ctl::kRemaining), std::to_string(20000 - received));
    ASSERT_EQ(ui.sliders[ctl::kOverallSlider], static_cast<int>(received * 1000 / 20000));
  }
  // Faster than the pace, the counts are held and the last one is shown.
  for (uint32_t received = 20000; received < 20010; ++received) {
    // Ten steps of one millisecond stay far below the pace, so the last counts are still held when
    // the loop ends.
    clock.Advance(1000);
    stats.UpdateProgress(received);
  }
  stats.CatchUpProgress();
  // The last count given, 20009, is shown as received even though it is past the announced 20000.
  EXPECT_EQ(Text(ctl::kReceived), "20009");
}

}  // namespace
}  // namespace talvoret::receive
