// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated service: a non-blocking state machine over one end of a
// serial line. It plays the equipment (Minitel terminal, Hayes modem or
// direct link), the service's page and login, and the server's half of the
// transfer protocol over a catalogue. It runs on any clock: in tests as a
// VirtualActor beside a MemoryLine, in talvoret-service with poll().
//
// Its parts, each usable alone: the line at the call's rates and with its
// impairments (LinePacer, LineImpairer), the call up to the protocol start
// (Reception, with the login checks of login.h), and the transfer protocol
// (TransferServer: the requests, StreamSource's streams, FrameWindow's
// slots, EncodingChooser's encodings).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/serial_device.h"
#include "protocol/link_profile.h"
#include "service/catalogue.h"
#include "service/config.h"
#include "service/equipment.h"
#include "service/journal.h"
#include "service/line_impairer.h"
#include "service/line_pacer.h"
#include "service/log.h"
#include "service/reception.h"
#include "service/transfer_server.h"

namespace talvoret::service {

class Service final : public platform::VirtualActor, private EquipmentHost {
 public:
  // `line` is the service's end; it must outlive the service.
  Service(ServiceConfig config, platform::SerialDevice& line);
  ~Service() override;

  void Run(int64_t nowMicros) override;
  int64_t NextWakeMicros() override;

  ServiceLog& log() { return journal_.log; }
  const ServiceLog& log() const { return journal_.log; }
  Phase phase() const { return reception_.phase(); }
  // The running call's counters, or the last call's once it ended.
  const CallSummary& summary() const { return journal_.summary; }
  int callsEnded() const { return callsEnded_; }
  bool lineClosed() const { return lineClosed_; }
  // The service hung up on a silent caller (Timings::idleHangUpMicros): the
  // transport can be closed.
  bool hungUp() const { return hungUp_; }
  // Logins refused and accepted since the service was made.
  int loginFailures() const { return reception_.loginFailures(); }
  int loginsAccepted() const { return reception_.loginsAccepted(); }
  const protocol::LinkProfile& profile() const { return profile_; }
  // True while frames are unacknowledged or waiting to go out.
  bool transferBusy() const;
  // Ends the running call as if the line dropped (the transport closed).
  void LineDropped(int64_t nowMicros);
  // True while output waits for the line to take it: a loop on a real line
  // waits for it to become writable.
  bool outputBlocked() const { return pacer_.PendingBytes() > 0; }

 private:
  // EquipmentHost
  void SendLocal(std::string_view bytes) override { pacer_.Queue(bytes, false); }
  void CallPlaced(const std::string& how) override;
  void CallEnded(const std::string& how) override;
  void ToService(uint8_t byte, int64_t now) override;
  void Note(const std::string& text) override { journal_.Note(text); }
  bool TransferRunning() const override {
    return reception_.transferring() || reception_.phase() == Phase::Refused;
  }

  void Timers(int64_t now);
  void EndCall();
  // When frames still unacknowledged are sent again if the line stays silent.
  int64_t SilenceResendAt() const;
  // Whether a silent caller is to be hung up now.
  bool IdleWatched() const;

  ServiceConfig config_;
  platform::SerialDevice& line_;
  protocol::LinkProfile profile_;
  Journal journal_;
  LineImpairer impairer_;
  LinePacer pacer_;
  Reception reception_;
  TransferServer transfer_;
  std::unique_ptr<Equipment> equipment_;

  bool started_ = false;
  bool lineClosed_ = false;
  bool hungUp_ = false;
  int callsEnded_ = 0;
  int64_t lastInput_ = 0;
  int64_t callPlacedAt_ = 0;  // a silent caller's time counts from there
};

}  // namespace talvoret::service
