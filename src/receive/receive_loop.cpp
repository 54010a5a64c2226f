// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/receive_loop.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "protocol/file_digest.h"
#include "protocol/frame_decoder.h"
#include "protocol/packed_int.h"

namespace talvoret::receive {
namespace {

constexpr uint8_t kAcknowledge = 0x30;
constexpr uint8_t kGroupAcknowledge = 0x70;
constexpr uint8_t kRetransmit = 0x20;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kPoll[] = {'@', kCarriageReturn};
constexpr std::string_view kForeignChannelText = "Mauvais canal";

// Flags bit 6: data of channel bits 4-5; else bit 4: identification.
int16_t KindOfFlags(int flags) {
  if (flags & 0x40) return static_cast<int16_t>((flags >> 4) & 3);
  if (flags & 0x10) return kIdentificationFrame;
  return kControlFrame;
}

}  // namespace

ReceiveLoop::ReceiveLoop(protocol::Line& line, const protocol::LinkProfile& profile,
                         TransferStats& stats, FileSink& sink)
    : line_(line),
      profile_(profile),
      stats_(stats),
      sink_(sink),
      dispatcher_(window_, transfer_, stats, sink) {
  stats_.SetRequestSender(this);
  OpenTransferWindow();
}

ReceiveLoop::~ReceiveLoop() { stats_.SetRequestSender(nullptr); }

void ReceiveLoop::AttachCatalogue(CatalogueHandlers* handlers, SessionStamps* stamps) {
  dispatcher_.SetHandlers(handlers);
  stamps_ = stamps;
}

void ReceiveLoop::OpenTransferWindow() {
  dispatcher_.SetAllIdle();
  window_.Open();
  queue_.clear();
}

int16_t ReceiveLoop::StartSession() {
  SendRequest(protocol::RequestIdentification, 0, {});
  int16_t result = ReceiveTransfer({}, 255);
  if (result != TransferCompleted || stamps_ == nullptr) return result;
  const int32_t bankStamp = stamps_->BankStamp();
  if (bankStamp != 0 && bankStamp < stamps_->ServerNewsStamp()) {
    SendRequest(protocol::RequestNews, 0,
                protocol::BuildRequestArgument({static_cast<uint32_t>(bankStamp)}));
    result = ReceiveTransfer({}, protocol::StreamNews);
    // Without the news the bank would count as up to date while some of
    // its folders are not: keep the old stamp so the next connection asks
    // again.
    if (result != TransferCompleted) return result;
  }
  stamps_->SetBankStamp(stamps_->ServerBankStamp());
  return TransferCompleted;
}

void ReceiveLoop::SendRequest(int operation, int subCode, std::string_view argument) {
  requestArgument_.assign(argument.substr(0, kMaxRequestArgument));
  requestOperation_ = operation;
  requestSubCode_ = subCode;
  requestSent_ = true;
  SendRememberedRequest();
}

void ReceiveLoop::ResendRequest() {
  if (requestSent_) SendRememberedRequest();
}

void ReceiveLoop::SendRememberedRequest() {
  std::string line = requestArgument_;
  line.push_back(static_cast<char>(0x60 | (requestOperation_ & 0x1C) | (requestSubCode_ & 3)));
  line.push_back(static_cast<char>(kCarriageReturn));
  line_.SendBytes(reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

void ReceiveLoop::FlushSent() { line_.FlushOutput(); }

void ReceiveLoop::Queue(uint8_t code) {
  queue_.push_back(static_cast<char>(code));
  queue_.push_back(static_cast<char>(kCarriageReturn));
}

void ReceiveLoop::SendQueue() {
  if (queue_.empty()) return;
  // Cleared before sending: sending pumps messages, which may come back here.
  const std::string pending = std::move(queue_);
  queue_.clear();
  line_.SendBytes(reinterpret_cast<const uint8_t*>(pending.data()), pending.size());
}

int16_t ReceiveLoop::ReceiveTransfer(std::string_view name, int kind) {
  transfer_.expectedKind = kind & 0xFF;
  transfer_.name.assign(name);
  transfer_.endCode = EndRunning;
  transfer_.openChannel = -1;
  transfer_.digestAnswer.clear();
  if (transfer_.expectedKind == protocol::kDigestAnswerKind) {
    stats_.ShowWaitingForCheckOf(name);
  } else {
    stats_.ShowWaiting();
  }
  transfer_.startTicks = line_.TickCount();
  // A receive nested in a consumer: the outer turn's acknowledgements go
  // out before this loop waits for the server, which waits for them, and
  // frames that arrived ahead of the held slot are handed on now, since no
  // new frame may come to trigger their dispatch.
  SendQueue();
  dispatcher_.DispatchFrames();

  std::array<uint8_t, protocol::kFrameBufferSize> frame{};
  while (transfer_.endCode == EndRunning) {
    int flags = 0;
    int16_t result = protocol::DecodeFrame(line_, profile_, stats_, frame.data(), &flags);
    // The checksum leaves the flags out: while a file stream runs, a frame
    // for an awaited slot that names another channel, or an identification,
    // had its flags damaged, and its slot number is no better. It is asked
    // again rather than dropped on an idle channel, which would leave a hole
    // in the file.
    if (result > 0 && transfer_.openChannel != -1 &&
        transfer_.expectedKind == protocol::StreamFile &&
        window_.slot(flags & 0x0F).length == kSlotAwaited) {
      const int16_t frameKind = KindOfFlags(flags);
      if (frameKind == kIdentificationFrame ||
          (frameKind >= 0 && frameKind != transfer_.openChannel))
        result = stats_.ReportFrameError(kForeignChannelText);
    }
    if (result > 0) {
      const int s = flags & 0x0F;
      FrameSlot& slot = window_.slot(s);
      const int length = std::min<int>(result, kSlotBufferSize);
      // A second copy unlike the one held: one of them passed the checksum
      // damaged. Neither is kept; the server is asked again. Any other frame
      // for a slot not awaited (a duplicate, or too far ahead) is dropped
      // without an answer.
      if (slot.length > 0 && !slot.underDispatch &&
          (slot.length != length || slot.kind != KindOfFlags(flags) ||
           std::memcmp(slot.buffer, frame.data(), static_cast<size_t>(length)) != 0)) {
        slot.length = kSlotAwaited;
        Queue(static_cast<uint8_t>(kRetransmit | s));
      } else if (slot.length == kSlotAwaited) {
        slot.length = static_cast<int16_t>(length);
        Queue(static_cast<uint8_t>(kAcknowledge | s));
        if (!window_.GroupAwaiting(s / 4)) Queue(static_cast<uint8_t>(kGroupAcknowledge | (s / 4)));
        slot.kind = KindOfFlags(flags);
        std::memcpy(slot.buffer, frame.data(), static_cast<size_t>(length));
        const int16_t frameKind = slot.kind;
        dispatcher_.DispatchFrames();
        if (frameKind >= 0) stats_.UpdateProgress(dispatcher_.channel(frameKind).received);
      }
    } else if (result == protocol::kFrameStop) {
      transfer_.endCode = EndStoppedByClient;
    } else if (line_.LineLost()) {
      // The far end hung up: nothing will come, the transfer stops now.
      transfer_.endCode = EndStoppedByClient;
    } else {
      const int s = flags & 0x0F;
      if (flags != 0 && window_.slot(s).length == kSlotAwaited) {
        Queue(static_cast<uint8_t>(kRetransmit | s));
      } else {
        line_.SendBytes(kPoll, sizeof kPoll);
        if (transfer_.openChannel == -1 &&
            line_.TickCount() - transfer_.startTicks > kRequestRepeatTicks)
          ResendRequest();
      }
    }
    SendQueue();
    // Each turn's characters reach the line at its end, even with more of
    // the read still to decode: the service's window moves on while the
    // client decodes, and on a fast line that round trip bounds the
    // transfer more than the writes do.
    line_.FlushOutput();
  }
  // The last acknowledgements go out now, not when the line is next read.
  line_.FlushOutput();

  stats_.CatchUpProgress();
  if (transfer_.endCode == EndCompleted && transfer_.expectedKind == protocol::StreamFile) {
    stats_.KeepShownFile(transfer_.name);
  }
  sink_.CloseOutputFile();
  dispatcher_.SetAllIdle();
  stats_.SetExpectedSize(0);
  stats_.SetResumeBase(0);
  return static_cast<int16_t>(transfer_.endCode - 1);
}

}  // namespace talvoret::receive
