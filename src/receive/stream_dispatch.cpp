// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/stream_dispatch.h"

#include <climits>

#include "platform/display_text.h"
#include "protocol/file_digest.h"
#include "protocol/packed_int.h"
#include "receive/transfer_port.h"

namespace talvoret::receive {
namespace {

// Bits 4-5 of a control byte.
constexpr uint8_t kOpen = 0x00;
constexpr uint8_t kEnd = 0x10;
constexpr uint8_t kClose = 0x20;

int16_t StateForKind(int kind) {
  switch (kind) {
    case protocol::StreamDirectory:
      return ChannelDirectory;
    case protocol::StreamDescription:
      return ChannelDescription;
    case protocol::StreamNews:
      return ChannelNews;
    default:
      return ChannelFile;
  }
}

std::string TitleForKind(int kind, const std::string& name) {
  switch (kind) {
    case protocol::StreamDirectory:
      return "Réception d'un répertoire";
    case protocol::StreamDescription:
      return "Réception d'un descriptif";
    case protocol::StreamNews:
      return "Réception des nouveautés";
    default:
      // The name is the catalogue's, in the service's code page.
      return "Réception de " + platform::OemToUtf8(name);
  }
}

}  // namespace

void StreamDispatcher::DispatchFrames() {
  for (;;) {
    const int s = window_.nextSlot();
    FrameSlot& slot = window_.slot(s);
    if (slot.length <= 0 || slot.underDispatch) break;
    // A consumer may run a nested receive: it goes on after this slot, which
    // keeps its bytes and its place until the consumer has returned.
    slot.underDispatch = true;
    window_.setNextSlot(s + 1);
    DispatchSlot(slot);
    slot.underDispatch = false;
    window_.Release(s);
  }
}

void StreamDispatcher::DispatchSlot(const FrameSlot& slot) {
  const uint8_t* bytes = slot.buffer;
  const int length = slot.length;
  if (slot.kind >= 0) {
    ChannelState& channel = channels_[static_cast<size_t>(slot.kind & 3)];
    Consume(channel.state, bytes, static_cast<uint16_t>(length));
    channel.received += static_cast<uint32_t>(length);
  } else if (slot.kind == kControlFrame) {
    DispatchControl(bytes, length);
  } else if ((bytes[0] & 0x3F) == 0) {
    if (handlers_ != nullptr)
      handlers_->OnBankIdentification(bytes + 1, static_cast<size_t>(length - 1));
    transfer_.endCode = EndCompleted;
  } else if (bytes[0] == protocol::kDigestAnswerMarker &&
             transfer_.expectedKind == protocol::kDigestAnswerKind) {
    // Only a transfer that asked for it takes the answer; any other
    // identification frame with low bits set is ignored, as before.
    transfer_.digestAnswer.assign(reinterpret_cast<const char*>(bytes),
                                  static_cast<size_t>(length));
    transfer_.endCode = EndCompleted;
  }
}

void StreamDispatcher::DispatchControl(const uint8_t* bytes, int length) {
  const uint8_t control = bytes[0];
  ChannelState& channel = channels_[control & 3];
  switch (control & 0x30) {
    case kOpen:
      OpenStream(bytes, length);
      break;
    case kEnd:
      transfer_.endCode = EndCompleted;
      break;
    case kClose:
      if (channel.state != ChannelIdle) {
        // A file closed before its announced size is broken off, not received.
        const bool shortFile = channel.state == ChannelFile && channel.received < channel.size;
        channel.state = ChannelIdle;
        transfer_.endCode = shortFile ? EndAbortedByServer : EndCompleted;
        transfer_.openChannel = -1;
      }
      break;
    default:  // abort
      if (channel.state != ChannelIdle) {
        channel.state = ChannelIdle;
        transfer_.endCode = EndAbortedByServer;
        transfer_.openChannel = -1;
      }
      break;
  }
}

void StreamDispatcher::OpenStream(const uint8_t* bytes, int length) {
  const uint8_t control = bytes[0];
  const int kind = control & 0x0C;
  if (transfer_.openChannel != -1 || kind != transfer_.expectedKind) return;
  uint32_t size = 0;
  const int sizeLength =
      protocol::DecodePackedIntBounded(bytes + 1, static_cast<size_t>(length - 1), &size);
  // An opening frame too short for its own size opens nothing.
  if (sizeLength == 0) return;

  // The program's offsets are below 2^31: a larger file is none it can
  // receive (and 0xFFFFFFFF is what a negative size looks like).
  if (kind == protocol::StreamFile && size > static_cast<uint32_t>(INT32_MAX)) {
    transfer_.endCode = EndAbortedByServer;
    return;
  }
  const int c = control & 3;
  ChannelState& channel = channels_[static_cast<size_t>(c)];
  transfer_.openChannel = c;
  channel.received = 0;
  channel.size = size;
  if (size == 0) transfer_.endCode = EndCompleted;
  channel.state = StateForKind(kind);
  stats_.ShowStreamStart(TitleForKind(kind, transfer_.name), size);

  const int rest = length - 1 - sizeLength;
  if (rest <= 0) return;
  uint32_t n = static_cast<uint32_t>(rest);
  if (size < n) n = size;
  if (n > 0) Consume(channel.state, bytes + 1 + sizeLength, static_cast<uint16_t>(n));
  channel.received += n;
  stats_.UpdateProgress(channel.received);
  if (n < static_cast<uint32_t>(rest) && channel.received >= size) {
    // The stream ended inside its opening frame.
    channel.state = ChannelIdle;
    transfer_.endCode = EndCompleted;
    transfer_.openChannel = -1;
  }
}

void StreamDispatcher::Consume(int16_t state, const uint8_t* bytes, uint16_t length) {
  if (state == ChannelFile) {
    WriteFileData(bytes, length);
    return;
  }
  if (handlers_ == nullptr) return;
  switch (state) {
    case ChannelDirectory:
      handlers_->OnDirectoryEntries(bytes, length);
      break;
    case ChannelDescription:
      handlers_->OnDescriptionText(bytes, length);
      break;
    case ChannelNews:
      handlers_->OnNews(bytes, length);
      break;
    default:
      break;
  }
}

void StreamDispatcher::WriteFileData(const uint8_t* bytes, uint16_t length) {
  if (sink_.WriteOutput(bytes, length) != 0) stats_.InterruptTransfer(InterruptDiskProblem);
}

void StreamDispatcher::SetAllIdle() {
  for (ChannelState& channel : channels_) channel.state = ChannelIdle;
}

}  // namespace talvoret::receive
