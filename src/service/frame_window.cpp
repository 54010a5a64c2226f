// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/frame_window.h"

#include <string>
#include <string_view>
#include <utility>

#include "protocol/frame_encoder.h"

namespace talvoret::service {

FrameWindow::FrameWindow(const protocol::LinkProfile& profile, EncodingChooser& encoding,
                         FrameOutput& output, Journal& journal)
    : profile_(profile), encoding_(encoding), output_(output), journal_(journal) {}

void FrameWindow::Reset() {
  for (Slot& s : slots_) s = Slot{};
  base_ = next_ = 0;
  nextPosition_ = 0;
  ackMark_ = 0;
  presumed_ = -1;
}

int FrameWindow::inFlight() const {
  int n = 0;
  for (const Slot& s : slots_) n += s.inFlight ? 1 : 0;
  return n;
}

void FrameWindow::Transmit(int s, const char* why) {
  Slot& slot = slots_[s];
  const protocol::FrameOptions options = encoding_.Choose(
      reinterpret_cast<const uint8_t*>(slot.frame.data.data()), slot.frame.data.size());
  const uint8_t flags = static_cast<uint8_t>(slot.frame.flagsBase | s);
  const std::string chars = protocol::EncodeFrame(
      profile_, flags, reinterpret_cast<const uint8_t*>(slot.frame.data.data()),
      slot.frame.data.size(), options);
  slot.queuedEnd = output_.QueueFrame(chars);
  slot.sentSeq = ++sendSeq_;
  CallSummary& summary = journal_.summary;
  ++summary.framesSent;
  ++summary.encodings[EncodingName(options.encoding)];
  const bool fresh = std::string_view(why) == "new";
  if (!fresh) ++summary.retransmissions;
  if (journal_.wanted())
    journal_.Note(std::string(fresh ? "frame sent" : "frame resent (") + (fresh ? "" : why) +
                  (fresh ? "" : ")") + ": slot " + std::to_string(s) + " " + slot.frame.what +
                  ", " + std::to_string(slot.frame.data.size()) + " bytes, " +
                  EncodingName(options.encoding) + ", " +
                  (options.longHeader ? "long" : "short") + " header, " +
                  std::to_string(chars.size()) + " characters");
}

void FrameWindow::Fill(FrameSource& source) {
  while ((next_ - base_ + kSlots) % kSlots < kOpen) {
    if (presumed_ >= 0 && nextPosition_ >= static_cast<uint64_t>(presumed_) + kSlots) break;
    OutgoingFrame frame;
    if (!source.Next(&frame)) break;
    const int s = next_;
    next_ = (next_ + 1) % kSlots;
    slots_[s] = Slot{};
    slots_[s].inFlight = true;
    journal_.summary.fileBytes += frame.fileBytes;
    journal_.summary.payloadBytes += frame.payload;
    slots_[s].frame = std::move(frame);
    slots_[s].position = nextPosition_++;
    Transmit(s, "new");
    slots_[s].firstSeq = slots_[s].sentSeq;
  }
}

void FrameWindow::Acknowledge(int s) {
  ackMark_ = sendSeq_;
  Slot& slot = slots_[s];
  if (!slot.inFlight) {
    if (journal_.wanted()) journal_.Note("ack " + std::to_string(s) + " (nothing awaited)");
    if (presumed_ >= 0 && slot.position == static_cast<uint64_t>(presumed_)) Confirm(slot);
    return;
  }
  if (journal_.wanted()) journal_.Note("ack " + std::to_string(s));
  slot.inFlight = false;
  Confirm(slot);
  const uint64_t seq = slot.sentSeq;
  // The client acknowledges in arrival order: a frame sent before this one
  // and still unacknowledged was lost on the way.
  for (int i = 0; i < kSlots; ++i) {
    Slot& other = slots_[i];
    if (other.inFlight && other.sentSeq < seq && output_.Released(other.queuedEnd))
      Transmit(i, "overtaken");
  }
  Slide();
}

void FrameWindow::RetransmissionRequest(int s) {
  Slot& slot = slots_[s];
  // A frame acknowledged but still inside the window may be asked
  // again: the client found its copy suspect.
  const bool inWindow = (s - base_ + kSlots) % kSlots < (next_ - base_ + kSlots) % kSlots;
  if (slot.inFlight || (inWindow && slot.firstSeq > 0)) {
    slot.blindResends = 0;
    if (output_.Released(slot.queuedEnd)) Transmit(s, "retransmission request");
  }
}

// The client writes a group acknowledgement with the acknowledgement of the
// frame that completed the group, and reads it as "no slot of the group is
// awaited", which also holds for slots outside its window. Frames first sent
// after that acknowledgement was read went out after the group
// acknowledgement was written: whatever it says of their slots is about
// earlier frames.
void FrameWindow::GroupAcknowledge(int g) {
  for (int s = 4 * g; s < 4 * g + 4; ++s) {
    Slot& slot = slots_[s];
    if (!slot.inFlight || slot.firstSeq == 0) continue;
    if (slot.firstSeq > ackMark_) {
      journal_.Note("group ack " + std::to_string(g) + " predates slot " + std::to_string(s));
      continue;
    }
    slot.inFlight = false;
    Confirm(slot);
  }
  Slide();
}

// A frame accepted 8 places after a presumed one was accepted inside the
// client's window, which had therefore moved past the presumed frame.
void FrameWindow::Confirm(const Slot& slot) {
  if (presumed_ < 0) return;
  const auto presumed = static_cast<uint64_t>(presumed_);
  if (slot.position != presumed && slot.position < presumed + kOpen) return;
  journal_.Note("presumed frame confirmed");
  presumed_ = -1;
}

void FrameWindow::Slide() {
  while (base_ != next_ && !slots_[base_].inFlight) base_ = (base_ + 1) % kSlots;
}

void FrameWindow::ResendUnacked(const char* why, bool blind) {
  bool any = false;
  for (int k = 0; k < kSlots; ++k) {
    const int s = (base_ + k) % kSlots;
    if (s == next_ && k > 0) break;
    Slot& slot = slots_[s];
    if (!slot.inFlight) continue;
    any = true;
    if (!output_.Released(slot.queuedEnd)) continue;  // still on its way
    if (blind && ++slot.blindResends > 8 && presumed_ < 0) {
      // The client drops frames it already holds without a word: after that
      // many silent resends, take the frame as received, one at a time and
      // never so far that its slot number is used again before the client
      // confirms it (Fill): a wrong guess then stalls the transfer instead
      // of filing a later frame in the slot the client awaits.
      journal_.Note("slot " + std::to_string(s) + " presumed received");
      slot.inFlight = false;
      presumed_ = static_cast<int64_t>(slot.position);
      continue;
    }
    Transmit(s, why);
  }
  if (!any && std::string_view(why) == "poll") journal_.Note("poll with nothing in flight");
  Slide();
}

int FrameWindow::ReplaceInFlightWithFillers() {
  int replaced = 0;
  for (Slot& slot : slots_) {
    if (!slot.inFlight) continue;
    // The slot must still be filled for the client's window to move; what it
    // carries now lands on an idle channel and is dropped there.
    slot.frame = OutgoingFrame{};
    slot.frame.flagsBase = 0x40 | (3 << 4);
    slot.frame.data = std::string(1, '\0');
    slot.frame.what = "filler";
    slot.blindResends = 0;
    ++replaced;
  }
  return replaced;
}

}  // namespace talvoret::service
