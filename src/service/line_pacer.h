// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The service's end of the line at the call's rates. What the service sends
// leaves one character time after another (the transfer's bytes through the
// impairments), and what the client sends reaches the service one upstream
// character time after another; what the device does not take at once waits
// for it.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "platform/serial_device.h"
#include "service/config.h"
#include "service/journal.h"
#include "service/line_impairer.h"
#include "service/outgoing_frame.h"

namespace talvoret::service {

class LinePacer final : public FrameOutput {
 public:
  // `line` and `impairer` must outlive the pacer.
  LinePacer(const LineRates& rates, LineImpairer& impairer, platform::SerialDevice& line,
            Journal& journal);

  void Start(int64_t now) { lastDrain_ = now; }
  // Queues bytes at the journal's time; `impair`: transfer bytes, which the
  // impairments touch and which go with the call when it ends.
  void Queue(std::string_view bytes, bool impair);
  // Takes what the device holds; false when the line dropped.
  bool ReadInput(int64_t now);
  // The next input byte due by `now`, if any.
  bool NextInput(int64_t now, uint8_t* byte);
  // Releases the output due by `now` to the device; false when the line dropped.
  bool Flush(int64_t now);
  // `next` or an earlier time at which the pacer has something to do.
  int64_t NextWake(int64_t now, int64_t next) const;
  // The transfer's bytes not yet released are dropped: the call ended.
  void DropTransferBytes();

  // Bytes released but not yet taken by the device.
  size_t PendingBytes() const { return pendingWrite_.size() - pendingOffset_; }
  bool outputQueued() const { return !out_.empty(); }
  // When the output queue last emptied (or the silence timer was restarted).
  int64_t lastDrain() const { return lastDrain_; }
  void RestartDrainTimer(int64_t now) { lastDrain_ = now; }

  // FrameOutput
  uint64_t QueueFrame(std::string_view characters) override {
    Queue(characters, true);
    return queuedTotal_;
  }
  bool Released(uint64_t position) const override { return releasedTotal_ >= position; }

 private:
  // Bytes queued by one call of Queue.
  struct OutRun {
    std::string bytes;
    bool impair;
  };
  int64_t CharMicros(int bps) const;
  // Writes what the device takes of pendingWrite_; false when the line dropped.
  bool WritePending();

  const LineRates rates_;
  LineImpairer& impairer_;
  platform::SerialDevice& line_;
  Journal& journal_;

  std::deque<OutRun> out_;
  size_t outHead_ = 0;        // bytes of out_.front() already released
  std::string pendingWrite_;  // released from the queue, not yet taken by the device
  size_t pendingOffset_ = 0;  // bytes of pendingWrite_ the device has taken
  uint64_t queuedTotal_ = 0;
  uint64_t releasedTotal_ = 0;
  int64_t headDue_ = 0;
  int64_t lineBusyUntil_ = 0;
  int64_t lastDrain_ = 0;
  uint64_t drainedAt_ = 0;  // output position when the queue last emptied
  int64_t holdUntil_ = 0;
  std::deque<std::pair<int64_t, uint8_t>> in_;  // input and when it is due
  int64_t upstreamFree_ = 0;
};

}  // namespace talvoret::service
