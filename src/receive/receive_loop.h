// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The receive loop of a connection: the request line, the frame window with
// its acknowledgements, retransmission requests and polls, the end of a
// transfer, and the opening exchange of every connection.

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/line.h"
#include "protocol/link_profile.h"
#include "receive/catalogue_handlers.h"
#include "receive/file_sink.h"
#include "receive/receive_window.h"
#include "receive/stream_dispatch.h"
#include "receive/transfer_port.h"
#include "receive/transfer_stats.h"

namespace talvoret::receive {

// The catalogue's synchronisation stamps, as the opening exchange needs them.
class SessionStamps {
 public:
  virtual ~SessionStamps() = default;
  virtual int32_t BankStamp() const = 0;
  virtual void SetBankStamp(int32_t stamp) = 0;
  // Both learnt from the identification message.
  virtual int32_t ServerNewsStamp() const = 0;
  virtual int32_t ServerBankStamp() const = 0;
};

inline constexpr size_t kMaxRequestArgument = 15;
// More than 5 seconds without a stream: the request goes again.
inline constexpr int32_t kRequestRepeatTicks = 91;

class ReceiveLoop final : public TransferPort {
 public:
  // `profile` is the connection's, set by the dialing code; `stats` gets
  // this loop as the sender of its abort request.
  ReceiveLoop(protocol::Line& line, const protocol::LinkProfile& profile, TransferStats& stats,
              FileSink& sink);
  ~ReceiveLoop() override;
  ReceiveLoop(const ReceiveLoop&) = delete;
  ReceiveLoop& operator=(const ReceiveLoop&) = delete;

  // The catalogue implements both; either may be null (its frames are then
  // dropped, and the opening exchange leaves the stamps alone).
  void AttachCatalogue(CatalogueHandlers* handlers, SessionStamps* stamps);

  // Every channel idle, slots 0-7 awaited, slot 0 next, nothing queued.
  void OpenTransferWindow();
  // Identification, then the news since the local bank's stamp. Returns 0, or
  // the result of the transfer that failed (the bank stamp then stays).
  int16_t StartSession();

  void SendRequest(int operation, int subCode, std::string_view argument) override;
  void ResendRequest();
  void FlushSent() override;
  // 0 completed, 1 stopped by the client, 2 aborted by the server.
  int16_t ReceiveTransfer(std::string_view name, int kind) override;
  bool LineLost() override { return line_.LineLost(); }
  std::string LastDigestAnswer() const override { return transfer_.digestAnswer; }

  const FrameWindow& window() const { return window_; }
  const StreamDispatcher& dispatcher() const { return dispatcher_; }
  const TransferState& transfer() const { return transfer_; }

 private:
  void Queue(uint8_t code);
  void SendQueue();
  void SendRememberedRequest();

  protocol::Line& line_;
  const protocol::LinkProfile& profile_;
  TransferStats& stats_;
  FileSink& sink_;
  SessionStamps* stamps_ = nullptr;

  FrameWindow window_;
  TransferState transfer_;
  StreamDispatcher dispatcher_;
  std::string queue_;

  bool requestSent_ = false;
  std::string requestArgument_;
  int requestOperation_ = 0;
  int requestSubCode_ = 0;
};

}  // namespace talvoret::receive
