// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/service.h"

#include <algorithm>

namespace talvoret::service {

// A profile set in the configuration wins over the equipment. Both modem kinds are fast only with
// direct access; the last return covers a value outside the enumeration.
protocol::LinkProfile ProfileFor(const ServiceConfig& config) {
  if (config.profile) return *config.profile;
  switch (config.equipment) {
    case EquipmentKind::MinitelTerminal:
      return protocol::LinkProfile::Slow7Bit();
    case EquipmentKind::HayesModem:
      return config.modem.directAccess ? protocol::LinkProfile::Fast8Bit()
                                       : protocol::LinkProfile::Slow7Bit();
    case EquipmentKind::DirectLink:
      return protocol::LinkProfile::Fast8Bit();
    case EquipmentKind::AnsweringModem:
      return config.modem.directAccess ? protocol::LinkProfile::Fast8Bit()
                                       : protocol::LinkProfile::Slow7Bit();
  }
  return protocol::LinkProfile::Slow7Bit();
}

// Members are built in the header's order, so ProfileFor reads config_ once it is filled, not the
// moved parameter. The equipment comes last because it is handed this service as its host.
Service::Service(ServiceConfig config, platform::SerialDevice& line)
    : config_(std::move(config)),
      line_(line),
      profile_(ProfileFor(config_)),
      impairer_(config_.impairments, profile_.EightBitLink, config_.seed, journal_),
      pacer_(config_.rates, impairer_, line_, journal_),
      reception_(config_, journal_, [this](std::string_view bytes) { pacer_.Queue(bytes, false); }),
      transfer_(config_, profile_, pacer_, journal_) {
  equipment_ = MakeEquipment(config_, *this);
}

Service::~Service() = default;

// One turn: input first, then equipment and timers, so that what they queue can leave in the same
// turn's Flush. Bytes reach the transfer only through the equipment, which hands them back by
// ToService.
void Service::Run(int64_t now) {
  journal_.now = now;
  if (!started_) {
    started_ = true;
    lastInput_ = now;
    pacer_.Start(now);
    equipment_->Start(now);
  }
  if (!lineClosed_ && !pacer_.ReadInput(now)) LineDropped(now);
  uint8_t byte = 0;
  while (pacer_.NextInput(now, &byte)) {
    ++journal_.summary.bytesUp;
    lastInput_ = now;
    equipment_->OnByte(byte, now);
  }
  equipment_->Run(now);
  Timers(now);
  if (reception_.transferring()) transfer_.Fill();
  if (!pacer_.Flush(now)) LineDropped(now);
  transfer_.AfterWrite();
}

// Counts from the later of the last input and the last drain: with a delay of 10 s, input at 5 s
// and a drain at 7 s, the resend is due at 17 s.
int64_t Service::SilenceResendAt() const {
  return std::max(lastInput_, pacer_.lastDrain()) + config_.timings.resendAfterMicros;
}

// Follows the conditions of Timers: a deadline left out here would be met only when something else
// woke the loop.
int64_t Service::NextWakeMicros() {
  const int64_t now = journal_.now;
  if (!started_) return now;
  int64_t next = std::min(equipment_->NextWakeMicros(), reception_.deadline());
  next = pacer_.NextWake(now, next);
  if (reception_.transferring() && transfer_.inFlight() > 0 && !pacer_.outputQueued())
    next = std::min(next, SilenceResendAt());
  if (config_.timings.idleHangUpMicros > 0 && IdleWatched())
    next = std::min(next, std::max(lastInput_, callPlacedAt_) + config_.timings.idleHangUpMicros);
  return next;
}

void Service::Timers(int64_t now) {
  reception_.Timers(now);
  if (reception_.transferring() && transfer_.inFlight() > 0 && !pacer_.outputQueued() &&
      pacer_.PendingBytes() == 0 && now >= SilenceResendAt()) {
    transfer_.ResendUnacked("silence", false);
    pacer_.RestartDrainTimer(now);
  }
  const int64_t idle = config_.timings.idleHangUpMicros;
  if (idle > 0 && IdleWatched() && now - std::max(lastInput_, callPlacedAt_) >= idle) {
    journal_.Note("nothing from the caller for " + std::to_string(idle / 1'000'000) +
                  " s: hung up");
    // Stays set from here on; with idleOutsideCalls this is what stops the watch from firing again
    // every turn.
    hungUp_ = true;
    if (equipment_->inCall()) equipment_->HangUpSilentCaller();
    // The hang-up may already have ended the call through CallEnded. The phase is checked here
    // because EndCall would count it twice: summary.callPlaced stays set until the next call.
    if (reception_.phase() != Phase::Idle) EndCall();
  }
}

bool Service::IdleWatched() const {
  if (lineClosed_) return false;
  if (config_.timings.idleOutsideCalls) return !hungUp_;
  return equipment_->inCall() || reception_.phase() != Phase::Idle;
}

void Service::LineDropped(int64_t now) {
  journal_.now = now;
  if (!lineClosed_) journal_.Note("line closed");
  lineClosed_ = true;
  if (equipment_->inCall()) equipment_->DropCall();
  if (reception_.phase() != Phase::Idle) EndCall();
}

bool Service::transferBusy() const { return transfer_.busy() || pacer_.outputQueued(); }

// The resets come before reception_.CallPlaced, which begins the new call's phase. The summary is
// replaced here, not at the call's end, so the last call's counters stay readable.
void Service::CallPlaced(const std::string& how) {
  reception_.Reset();
  transfer_.Reset();
  journal_.summary = CallSummary{};
  journal_.summary.callPlaced = true;
  callPlacedAt_ = journal_.now;
  journal_.Note("call placed: " + how);
  reception_.CallPlaced();
}

void Service::CallEnded(const std::string& how) {
  journal_.Note("call ended: " + how);
  EndCall();
}

void Service::EndCall() {
  if (reception_.phase() == Phase::Idle && !journal_.summary.callPlaced) return;
  // Taken before the reset below clears it; 0 means the protocol start was never answered, and the
  // call then counts no transfer time.
  const int64_t start = reception_.transferStart();
  journal_.summary.transferMicros = start > 0 ? journal_.now - start : 0;
  journal_.Note(journal_.summary.ToString());
  ++callsEnded_;
  // What the service had not yet sent goes with the call.
  pacer_.DropTransferBytes();
  reception_.Reset();
  transfer_.Reset();
}

void Service::ToService(uint8_t byte, int64_t now) {
  journal_.now = now;
  if (std::optional<std::string> line = reception_.OnByte(byte)) {
    // The phase set by Leave still counts as transferring, so Run goes on filling and resending
    // frames.
    if (transfer_.Line(*line)) reception_.Leave();
  }
}

}  // namespace talvoret::service
