// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A call before its transfer: the terminal's identity asked through a
// modem, the service's page and the service code, the greeting and the
// login message, the protocol start; then the client's lines of the
// transfer protocol, cut at their ends.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/config.h"
#include "service/journal.h"

namespace talvoret::service {

enum class Phase {
  Idle,      // no call
  Identify,  // asked the terminal's identity through the modem
  Page,      // page shown, waiting for the service code and Envoi
  Login,     // greeting sent, waiting for the login message
  Refused,   // refusal sent, waiting for the hang-up
  Sync,      // sending the protocol start until the client answers
  Transfer,  // the framed protocol
  Left,      // the client sent the leave request
};

const char* PhaseName(Phase phase);

class Reception {
 public:
  using Send = std::function<void(std::string_view bytes)>;
  // `config` must outlive the reception; `send` queues the service's bytes.
  Reception(const ServiceConfig& config, Journal& journal, Send send);

  // The call is placed: the identity request or the page.
  void CallPlaced();
  // A byte of the call; a whole line of the transfer protocol when it ends one.
  std::optional<std::string> OnByte(uint8_t byte);
  // What the phase's deadline brings, once `now` has reached it.
  void Timers(int64_t now);
  // The client asked to leave.
  void Leave() { phase_ = Phase::Left; }
  // No call.
  void Reset();

  Phase phase() const { return phase_; }
  int64_t deadline() const { return deadline_; }
  // When the protocol start was answered; 0 before.
  int64_t transferStart() const { return transferStart_; }
  bool transferring() const { return phase_ == Phase::Transfer || phase_ == Phase::Left; }
  // Logins refused and accepted since the reception was made.
  int loginFailures() const { return failures_; }
  int loginsAccepted() const { return accepted_; }

 private:
  void SendPage();
  void SendGreeting();
  void PageByte(uint8_t b);
  void LoginLine(const std::string& line);
  // `counted`: a failed login, which delays the refusal.
  void Refuse(const std::string& why, const std::string& text, bool counted);

  const ServiceConfig& config_;
  Journal& journal_;
  Send send_;

  Phase phase_ = Phase::Idle;
  int64_t deadline_ = INT64_MAX;
  int64_t transferStart_ = 0;
  std::string typed_;
  std::string lineBuffer_;
  std::string syncTail_;
  std::string identityAnswer_;
  int syncSent_ = 0;
  bool afterSep_ = false;
  std::string delayedRefusal_;  // sent when the deadline comes
  int failures_ = 0;
  int accepted_ = 0;
};

}  // namespace talvoret::service
