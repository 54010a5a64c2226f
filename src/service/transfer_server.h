// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server's half of the transfer protocol in a call: the client's lines
// (acknowledgements, retransmission requests, polls, requests) and the
// streams that answer its requests, sent through the frame window.

#include <cstddef>
#include <string>

#include "protocol/link_profile.h"
#include "service/config.h"
#include "service/encoding_choice.h"
#include "service/frame_window.h"
#include "service/journal.h"
#include "service/outgoing_frame.h"
#include "service/stream_source.h"

namespace talvoret::service {

// Data bytes per frame for this configuration.
size_t FrameCapacity(const EncodingConfig& encoding, const protocol::LinkProfile& profile);

class TransferServer {
 public:
  // `config` and `output` must outlive the server.
  TransferServer(const ServiceConfig& config, const protocol::LinkProfile& profile,
                 FrameOutput& output, Journal& journal);

  // A line of the client; true when it asked to leave.
  bool Line(const std::string& line);
  // Sends what the window has room for.
  void Fill() { window_.Fill(streams_); }
  // What can wait until the frames are written: the digest of a file sent.
  void AfterWrite() { streams_.sentDigest().CatchUp(); }
  void ResendUnacked(const char* why, bool blind) { window_.ResendUnacked(why, blind); }
  // A new call.
  void Reset();
  int inFlight() const { return window_.inFlight(); }
  // Frames unacknowledged, a stream running or frames decided.
  bool busy() const { return inFlight() > 0 || streams_.active() || streams_.hasPending(); }

 private:
  // True when the request is the leave request.
  bool Request(const std::string& line);
  // One identification-kind frame with the file's digests (file_digest.h).
  void FileDigestRequest(const std::string& line, uint32_t id, uint32_t prefix);
  void AbandonInFlight();

  const ServiceConfig& config_;
  Journal& journal_;
  const size_t capacity_;
  EncodingChooser encoding_;
  FrameWindow window_;
  StreamSource streams_;
  std::string currentRequest_;
};

}  // namespace talvoret::service
