// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The counters of the running transfer behind the progress window: amounts,
// rates, durations, error limits and the interruption of a transfer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/transfer_state.h"
#include "platform/user_interaction.h"
#include "protocol/frame_decoder.h"
#include "receive/transfer_port.h"
#include "shell/settings.h"

namespace talvoret::receive {

enum InterruptReason : int {
  InterruptByUser = 1,
  InterruptDiskProblem = 2,
  InterruptTooManyErrors = 3,
};

// Ten texts a second: as often as a reader can follow, and the first
// update of a stream is always shown.
inline constexpr int64_t kProgressPaceMicros = 100'000;

// The estimated time of `bytes` at `rate` bytes per second, as
// "%ld:%02ld:%02ld" (hours, minutes, seconds; a rate of 0 counts as 1).
std::string TransferTimeText(int64_t bytes, int32_t rate);

class TransferStats : public protocol::FrameReporter {
 public:
  // `transfer` is the program's transfer state: its Annuler (CancelFlag)
  // is taken here, an interruption sets AbortFlag, ResumeBase counts.
  TransferStats(platform::UserInteraction& ui, platform::Clock& clock,
                const shell::Settings& settings, platform::TransferState& transfer);

  // The receive loop, which sends the abort request of an interruption.
  void SetRequestSender(RequestSender* sender) { sender_ = sender; }

  void ShowWaiting();
  // The wait for the answer that checks file `name`, just received: when
  // the last transfer was that file, the window goes on showing it as it
  // ended (its title, amounts, bars and last frame) instead of the idle texts, so
  // that the end message comes over the file it ends.
  void ShowWaitingForCheckOf(std::string_view name);
  // Called when a file stream's transfer completed: the window shows the
  // stream as it ended (even when an interruption had stopped its updates
  // and the server sent it whole all the same), and that is kept for
  // ShowWaitingForCheckOf.
  void KeepShownFile(std::string_view name);
  void ShowFrameHeader(int flags, int length) override;
  int16_t ReportFrameProgress(int perMille) override;
  int16_t ReportFrameError(std::string_view text) override;
  // `title` is the whole window title ("Réception de NAME", ...).
  void ShowStreamStart(std::string_view title, uint32_t size);
  // The texts are made at most every kProgressPaceMicros of the program's
  // clock, whatever the front end draws when: between two, the count is
  // held, and shown by the next update after the pace or by CatchUpProgress.
  void UpdateProgress(uint32_t received);
  // Shows the last progress that UpdateProgress held back, if any.
  void CatchUpProgress();
  void InterruptTransfer(int reason);
  void SetResumeBase(int32_t count) { transfer_.ResumeBase = count; }

  int32_t ComputeRate(uint32_t bytes, int32_t ticks) const;
  std::string FormatRate(uint32_t bytes, int32_t ticks) const;
  std::string FormatDuration(uint32_t bytes, int32_t rate) const;

  uint32_t expectedSize() const { return expectedSize_; }
  void SetExpectedSize(uint32_t size) { expectedSize_ = size; }
  int16_t errorCount() const { return errorCount_; }
  bool waiting() const { return waiting_; }

 private:
  void ShowProgress(uint32_t received);
  // Opens the window if needed, empties the error list and starts the counters.
  void StartTransferCounters();
  // What the window shows of a stream: title, texts 200-204, the bars, and
  // the last frame (207, 208).
  struct ShownStream {
    std::string title;
    std::string texts[5];
    int perMille = 0;
    std::string frameSlot;
    std::string frameLength;
    int framePerMille = 0;
  };
  ShownStream shown_;
  // The stream's announced size and its last count, kept when an
  // interruption sets expectedSize_ to 0.
  uint32_t streamSize_ = 0;
  uint32_t streamReceived_ = 0;
  // The file whose transfer completed last, and how it was shown.
  std::string keptName_;
  std::optional<ShownStream> kept_;
  platform::UserInteraction& ui_;
  platform::Clock& clock_;
  const shell::Settings& settings_;
  platform::TransferState& transfer_;
  RequestSender* sender_ = nullptr;
  bool waiting_ = false;
  int32_t startTicks_ = 0;
  uint32_t expectedSize_ = 0;
  int16_t errorCount_ = 0;
  // Progress the front end was not ready to show, still to be shown.
  bool progressBehind_ = false;
  uint32_t lastReceived_ = 0;
  // When the texts were last made; a new stream makes them at once.
  int64_t lastShownMicros_ = 0;
  bool shownInStream_ = false;
};

}  // namespace talvoret::receive
