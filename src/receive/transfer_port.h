// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One exchange with the server: a request line, then a receive loop until the
// server ends the transfer. The receive loop implements it; the catalogue,
// the download jobs and the transfer statistics use it.

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/wire_codes.h"

namespace talvoret::receive {

// ReceiveTransfer results.
enum TransferResult : int16_t {
  TransferCompleted = 0,
  TransferStopped = 1,
  TransferAborted = 2,
};

class RequestSender {
 public:
  virtual ~RequestSender() = default;
  virtual void SendRequest(int operation, int subCode, std::string_view argument) = 0;
  // What was sent so far reaches the line: before a question waits for the user.
  virtual void FlushSent() {}
};

class TransferPort : public RequestSender {
 public:
  // `name` titles the progress window when a file stream opens; `kind` is
  // the protocol::StreamKind the request asked for (low 8 bits).
  virtual int16_t ReceiveTransfer(std::string_view name, int kind) = 0;
  // True once the line's far end has gone: a transfer then stops at once.
  virtual bool LineLost() { return false; }
  // The file digest answer that the last transfer received (byte 0
  // included), empty when none came.
  virtual std::string LastDigestAnswer() const { return {}; }
};

}  // namespace talvoret::receive
