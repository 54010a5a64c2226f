// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/transfer_stats.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>

namespace talvoret::receive {

namespace {

namespace ctl = platform::progress;

constexpr std::string_view kWaitingTitle = "Attente trame de contrôle";
constexpr std::string_view kAwaitingServerTitle = "Attente réponse du serveur";
constexpr std::string_view kInterruptQuestion = "Souhaitez-vous interrompre le transfert?";
constexpr std::string_view kInterruptedNotice = "Le téléchargement est interrompu.";

struct RateUnit {
  const char* suffix;
  double multiplier;
  double divisor;
};
constexpr RateUnit kRateUnits[] = {
    {"cps", 1, 1},       {"o/mn", 60, 1},      {"Ko/s", 1, 1024},
    {"Ko/mn", 60, 1024}, {"Ko/h", 3600, 1024}, {"Mo/h", 3600, 1048576},
};

const RateUnit& UnitOf(uint8_t unit) { return kRateUnits[unit < std::size(kRateUnits) ? unit : 0]; }

std::string HoursMinutesSeconds(int64_t seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600,
                (seconds / 60) % 60, seconds % 60);
  return text;
}

std::string Decimal(int64_t value) { return std::to_string(value); }

// The texts of a stream's amounts and times, in the order TransferStats keeps them.
constexpr int kStreamTexts[] = {ctl::kReceived, ctl::kElapsed, ctl::kRate, ctl::kRemaining,
                                ctl::kTimeLeft};

}  // namespace

TransferStats::TransferStats(platform::UserInteraction& ui, platform::Clock& clock,
                             const shell::Settings& settings, platform::TransferState& transfer)
    : ui_(ui), clock_(clock), settings_(settings), transfer_(transfer) {}

void TransferStats::ShowWaiting() {
  kept_.reset();
  StartTransferCounters();
  ui_.SetProgressTitle(kWaitingTitle);
  ui_.SetProgressText(ctl::kReceived, "-------");
  ui_.SetProgressText(ctl::kElapsed, "-:--:--");
  ui_.SetProgressText(ctl::kRate, "----");
  ui_.SetProgressText(ctl::kRemaining, "-------");
  ui_.SetProgressText(ctl::kTimeLeft, "-:--:--");
  ui_.SetProgressText(ctl::kFrameSlot, "--");
  ui_.SetProgressText(ctl::kFrameLength, "---");
  ui_.SetProgressSlider(ctl::kOverallSlider, 0);
  ui_.SetProgressSlider(ctl::kFrameSlider, 0);
}

void TransferStats::ShowWaitingForCheckOf(std::string_view name) {
  if (!kept_ || keptName_ != name) {
    ShowWaiting();
    return;
  }
  StartTransferCounters();
  // Set again in full: the window may have been opened anew since.
  ui_.SetProgressTitle(kept_->title);
  for (size_t i = 0; i < std::size(kStreamTexts); ++i) {
    ui_.SetProgressText(kStreamTexts[i], kept_->texts[i]);
  }
  ui_.SetProgressSlider(ctl::kOverallSlider, kept_->perMille);
  ui_.SetProgressText(ctl::kFrameSlot, kept_->frameSlot);
  ui_.SetProgressText(ctl::kFrameLength, kept_->frameLength);
  ui_.SetProgressSlider(ctl::kFrameSlider, kept_->framePerMille);
}

void TransferStats::KeepShownFile(std::string_view name) {
  if (streamSize_ == 0) {
    // No stream shown in this transfer: nothing of it to show again.
    kept_.reset();
    return;
  }
  // The last count, shown against the announced size: after an
  // interruption the window had stopped where the question was asked.
  const uint32_t expected = expectedSize_;
  expectedSize_ = streamSize_;
  progressBehind_ = false;
  ui_.SetProgressTitle(shown_.title);
  ShowProgress(streamReceived_);
  expectedSize_ = expected;
  keptName_.assign(name);
  kept_ = shown_;
}

void TransferStats::StartTransferCounters() {
  ui_.OpenProgressWindow();
  ui_.ClearProgressErrors();
  errorCount_ = 0;
  expectedSize_ = 0;
  streamSize_ = 0;
  streamReceived_ = 0;
  progressBehind_ = false;
  startTicks_ = clock_.TickCount();
  waiting_ = true;
}

void TransferStats::ShowFrameHeader(int flags, int length) {
  if (waiting_) {
    // The wait for the server's first answer does not count in the rates.
    startTicks_ = clock_.TickCount();
    waiting_ = false;
  }
  shown_.frameSlot = Decimal(flags & 0x0F);
  shown_.frameLength = Decimal(length);
  shown_.framePerMille = 0;
  ui_.SetProgressText(ctl::kFrameSlot, shown_.frameSlot);
  ui_.SetProgressText(ctl::kFrameLength, shown_.frameLength);
  ui_.SetProgressSlider(ctl::kFrameSlider, 0);
}

int16_t TransferStats::ReportFrameProgress(int perMille) {
  shown_.framePerMille = perMille;
  ui_.SetProgressSlider(ctl::kFrameSlider, perMille);
  if (transfer_.CancelFlag == 0) return 0;
  transfer_.CancelFlag = 0;
  if (expectedSize_ == 0) return 1;
  // The transfer goes on until the server answers the abort request.
  InterruptTransfer(InterruptByUser);
  return 0;
}

int16_t TransferStats::ReportFrameError(std::string_view text) {
  ui_.AddProgressError(text);
  ui_.SetProgressErrorTop(errorCount_);
  ++errorCount_;
  if (errorCount_ > 12 && expectedSize_ != 0) InterruptTransfer(InterruptTooManyErrors);
  if (errorCount_ > 15) return protocol::kFrameStop;
  if (transfer_.CancelFlag != 0) {
    transfer_.CancelFlag = 0;
    if (expectedSize_ == 0) return protocol::kFrameStop;
    InterruptTransfer(InterruptByUser);
  }
  return protocol::kFrameFailed;
}

void TransferStats::ShowStreamStart(std::string_view title, uint32_t size) {
  CatchUpProgress();
  ui_.SetProgressTitle(title);
  shown_.title.assign(title);
  streamSize_ = size;
  streamReceived_ = 0;
  expectedSize_ = size;
  shownInStream_ = false;
  UpdateProgress(0);
}

void TransferStats::UpdateProgress(uint32_t received) {
  streamReceived_ = received;
  if (expectedSize_ == 0) return;
  // The pace is the statistics' own, on the program's clock: a front end's
  // redraws never decide which counts are shown.
  const int64_t now = clock_.NowMicros();
  if (shownInStream_ && now - lastShownMicros_ < kProgressPaceMicros) {
    progressBehind_ = true;
    lastReceived_ = received;
    return;
  }
  progressBehind_ = false;
  ShowProgress(received);
}

void TransferStats::ShowProgress(uint32_t received) {
  lastShownMicros_ = clock_.NowMicros();
  shownInStream_ = true;
  const int32_t elapsed = clock_.TickCount() - startTicks_;
  const int32_t rate = ComputeRate(received, elapsed);
  // Past the announced size (a server's fault) nothing remains.
  const uint32_t remaining = received < expectedSize_ ? expectedSize_ - received : 0;
  const int64_t done = static_cast<int64_t>(received) + transfer_.ResumeBase;
  shown_.texts[0] = Decimal(done);
  shown_.texts[1] =
      HoursMinutesSeconds(elapsed > 0 ? static_cast<int64_t>(elapsed) * 10 / 182 : 0);
  shown_.texts[2] = FormatRate(received, elapsed);
  shown_.texts[3] = Decimal(remaining);
  shown_.texts[4] = FormatDuration(remaining, rate);
  for (size_t i = 0; i < std::size(kStreamTexts); ++i) {
    ui_.SetProgressText(kStreamTexts[i], shown_.texts[i]);
  }
  // In 64 bits: past 4 MB the per mille would overflow 32.
  const int64_t whole = static_cast<int64_t>(expectedSize_) + transfer_.ResumeBase;
  int64_t perMille = whole > 0 ? done * 1000 / whole : 0;
  if (perMille < 0) perMille = 0;
  if (perMille > 1000) perMille = 1000;
  shown_.perMille = static_cast<int>(perMille);
  ui_.SetProgressSlider(ctl::kOverallSlider, shown_.perMille);
}

void TransferStats::CatchUpProgress() {
  if (!progressBehind_ || expectedSize_ == 0) return;
  progressBehind_ = false;
  // Shown now whatever the front end's frame rate: it is the last state.
  ShowProgress(lastReceived_);
}

void TransferStats::InterruptTransfer(int reason) {
  if (expectedSize_ == 0) return;
  // The question comes with the amounts as they are, and the server is not
  // kept waiting for what was sent before it.
  CatchUpProgress();
  if (sender_ != nullptr) sender_->FlushSent();
  platform::Message message;
  message.owner = platform::Owner::ProgressWindow;
  switch (reason) {
    case InterruptByUser:
    case InterruptDiskProblem:
      message.text = kInterruptQuestion;
      message.caption =
          reason == InterruptByUser ? "Interruption utilisateur" : "Problème d'écriture disque";
      message.icon = platform::Icon::Question;
      message.buttons = platform::Buttons::YesNo;
      if (ui_.ShowMessage(message) != platform::Answer::Yes) return;
      break;
    case InterruptTooManyErrors:
      message.text = kInterruptedNotice;
      message.caption = "Trop d'erreurs!";
      message.icon = platform::Icon::Exclamation;
      message.buttons = platform::Buttons::Ok;
      ui_.ShowMessage(message);
      break;
    default:
      return;
  }
  if (sender_ != nullptr) sender_->SendRequest(protocol::RequestAbort, 0, {});
  ui_.SetProgressTitle(kAwaitingServerTitle);
  // The question is not asked twice in one transfer.
  expectedSize_ = 0;
  transfer_.AbortFlag = 1;
}

int32_t TransferStats::ComputeRate(uint32_t bytes, int32_t ticks) const {
  if (bytes == 0 || ticks <= 0) return settings_.Debit;
  const uint64_t rate = static_cast<uint64_t>(bytes) * 182 / (static_cast<uint64_t>(ticks) * 10);
  return rate > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rate);
}

std::string TransferStats::FormatRate(uint32_t bytes, int32_t ticks) const {
  const RateUnit& unit = UnitOf(settings_.Unit);
  double f;
  if (bytes > 0 && ticks > 0) {
    // One division of exact integers: 18.2 has no exact binary form.
    f = static_cast<double>(bytes) * 182.0 * unit.multiplier /
        (10.0 * unit.divisor * static_cast<double>(ticks));
  } else {
    f = static_cast<double>(settings_.Debit) * unit.multiplier / unit.divisor;
  }
  char text[64];
  if (f > 100.0) {
    std::snprintf(text, sizeof text, "%lld %s", static_cast<long long>(f), unit.suffix);
  } else {
    const long long whole = static_cast<long long>(f);
    const long long tenth = static_cast<long long>(f * 10) % 10;
    std::snprintf(text, sizeof text, "%lld.%lld %s", whole, tenth < 0 ? -tenth : tenth,
                  unit.suffix);
  }
  return text;
}

std::string TransferTimeText(int64_t bytes, int32_t rate) {
  // A "Debit" of 0 would divide by zero.
  const int64_t divisor = rate != 0 ? rate : 1;
  return HoursMinutesSeconds(bytes / divisor);
}

std::string TransferStats::FormatDuration(uint32_t bytes, int32_t rate) const {
  return TransferTimeText(static_cast<int32_t>(bytes), rate != 0 ? rate : settings_.Debit);
}

}  // namespace talvoret::receive
