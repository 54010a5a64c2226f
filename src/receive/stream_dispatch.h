// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands the frames of the window, in slot order, to the streams open on the
// four channels: control frames open, end, close and abort streams; data
// frames feed the catalogue handlers or the output file; the identification
// frame goes to the catalogue. Decides when and how a transfer ends.

#include <array>
#include <cstdint>
#include <string>

#include "receive/catalogue_handlers.h"
#include "receive/file_sink.h"
#include "receive/receive_window.h"
#include "receive/transfer_stats.h"

namespace talvoret::receive {

inline constexpr int kChannelCount = 4;

enum ChannelStateKind : int16_t {
  ChannelIdle = 0,
  ChannelDirectory = 1,
  ChannelFile = 2,
  ChannelDescription = 3,
  ChannelNews = 4,
};

struct ChannelState {
  int16_t state = ChannelIdle;
  uint32_t size = 0;      // from the opening frame
  uint32_t received = 0;  // data frames count whole, even on an idle channel
};

// End codes of a running transfer.
enum EndCode : int16_t {
  EndRunning = 0,
  EndCompleted = 1,
  EndStoppedByClient = 2,
  EndAbortedByServer = 3,
};

// The running transfer, shared by the receive loop and the dispatcher (and
// with a nested receive run by a consumer).
struct TransferState {
  int expectedKind = 0;  // low 8 bits of the caller's protocol::StreamKind
  std::string name;      // titles a file stream
  int16_t endCode = EndRunning;
  int openChannel = -1;
  int32_t startTicks = 0;
  // The file digest answer (byte 0 included), when this transfer waited for
  // one and it came.
  std::string digestAnswer;
};

class StreamDispatcher {
 public:
  StreamDispatcher(FrameWindow& window, TransferState& transfer, TransferStats& stats,
                   FileSink& sink)
      : window_(window), transfer_(transfer), stats_(stats), sink_(sink) {}

  void SetHandlers(CatalogueHandlers* handlers) { handlers_ = handlers; }

  // Dispatches every frame that is next in slot order and slides the window.
  void DispatchFrames();
  // Consumer of the file stream.
  void WriteFileData(const uint8_t* bytes, uint16_t length);

  void SetAllIdle();
  const ChannelState& channel(int k) const { return channels_[static_cast<size_t>(k & 3)]; }

 private:
  void DispatchSlot(const FrameSlot& slot);
  void DispatchControl(const uint8_t* bytes, int length);
  void OpenStream(const uint8_t* bytes, int length);
  void Consume(int16_t state, const uint8_t* bytes, uint16_t length);

  FrameWindow& window_;
  TransferState& transfer_;
  TransferStats& stats_;
  FileSink& sink_;
  CatalogueHandlers* handlers_ = nullptr;
  std::array<ChannelState, kChannelCount> channels_{};
};

}  // namespace talvoret::receive
