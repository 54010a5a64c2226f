// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server's window of 16 slots: frames enter it in order, at most 8 of
// them unacknowledged; the client's acknowledgements, group acknowledgements,
// retransmission requests and polls move it on or have its frames sent again.

#include <cstdint>

#include "protocol/link_profile.h"
#include "service/encoding_choice.h"
#include "service/journal.h"
#include "service/outgoing_frame.h"

namespace talvoret::service {

class FrameWindow {
 public:
  static constexpr int kSlots = 16;
  static constexpr int kOpen = 8;  // unacknowledged frames at most

  // `encoding` and `output` must outlive the window.
  FrameWindow(const protocol::LinkProfile& profile, EncodingChooser& encoding,
              FrameOutput& output, Journal& journal);

  // A new call: every slot free, the window at slot 0.
  void Reset();
  // Takes frames from `source` while the window has room.
  void Fill(FrameSource& source);
  // The client's lines about the window.
  void Acknowledge(int slot);
  void GroupAcknowledge(int group);
  void RetransmissionRequest(int slot);
  // Sends again the unacknowledged frames that have left the output; `blind`:
  // asked by a poll or a repeated request, which say nothing of what came.
  void ResendUnacked(const char* why, bool blind);
  // The unacknowledged frames' slots are given fillers; returns their number.
  int ReplaceInFlightWithFillers();
  int inFlight() const;

 private:
  struct Slot {
    bool inFlight = false;
    OutgoingFrame frame;
    uint64_t position = 0;   // place of the frame in the order frames entered the window
    uint64_t firstSeq = 0;   // order of the first transmission at that place
    uint64_t sentSeq = 0;    // order of the latest transmission
    uint64_t queuedEnd = 0;  // output position at the end of the latest transmission
    int blindResends = 0;    // resends answered by nothing but polls
  };
  void Transmit(int slot, const char* why);
  void Confirm(const Slot& slot);
  void Slide();

  const protocol::LinkProfile profile_;
  EncodingChooser& encoding_;
  FrameOutput& output_;
  Journal& journal_;

  Slot slots_[kSlots];
  int base_ = 0;
  int next_ = 0;
  uint64_t sendSeq_ = 0;  // counts on from one call to the next
  uint64_t nextPosition_ = 0;
  // Transmissions before the latest acknowledgement line was read: a group
  // acknowledgement, written with that line, can only cover those.
  uint64_t ackMark_ = 0;
  // The place of a frame presumed received and not yet confirmed, -1 when none.
  int64_t presumed_ = -1;
};

}  // namespace talvoret::service
