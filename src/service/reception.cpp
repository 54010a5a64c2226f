// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/reception.h"

#include <algorithm>
#include <utility>

#include "service/login.h"
#include "service/text.h"

namespace talvoret::service {
namespace {

// The deadline of a stopped timer: Timers does nothing while the time is below it.
constexpr int64_t kNever = INT64_MAX;

}  // namespace

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::Idle:
      return "idle";
    case Phase::Identify:
      return "identify";
    case Phase::Page:
      return "page";
    case Phase::Login:
      return "login";
    case Phase::Refused:
      return "refused";
    case Phase::Sync:
      return "sync";
    case Phase::Transfer:
      return "transfer";
    case Phase::Left:
      return "left";
  }
  return "?";
}

Reception::Reception(const ServiceConfig& config, Journal& journal, Send send)
    : config_(config), journal_(journal), send_(std::move(send)) {}

// Clears the progress of a call and stops the timer. It leaves failures_ alone, so earlier wrong
// logins still count towards the refusal delay.
void Reception::Reset() {
  phase_ = Phase::Idle;
  deadline_ = kNever;
  typed_.clear();
  lineBuffer_.clear();
  syncTail_.clear();
  syncSent_ = 0;
  afterSep_ = false;
  transferStart_ = 0;
  delayedRefusal_.clear();
}

// Asks for the terminal's identity only through a modem, without direct access and with the option
// on. Otherwise the page goes out at once; after the question, it waits for the answer or the
// timeout.
void Reception::CallPlaced() {
  const bool throughModem = config_.equipment == EquipmentKind::HayesModem ||
                            config_.equipment == EquipmentKind::AnsweringModem;
  if (throughModem && !config_.modem.directAccess && config_.modem.askIdentification) {
    send_("\x1b\x39\x7b");
    journal_.Note("terminal identification requested");
    identityAnswer_.clear();
    phase_ = Phase::Identify;
    deadline_ = journal_.now + config_.timings.identificationTimeoutMicros;
    return;
  }
  SendPage();
}

void Reception::Timers(int64_t now) {
  if (now < deadline_) return;
  // Stopped before the switch so that a deadline fires once; a case that wants another one sets it
  // anew.
  deadline_ = kNever;
  switch (phase_) {
    case Phase::Identify:
      journal_.Note("no terminal identity from the client");
      SendPage();
      break;
    case Phase::Page:
      // Silence leads on to the greeting, so a client that types no service code can still log in.
      // An unfinished code is only noted, and the timer stays stopped until the next byte typed
      // restarts it.
      if (typed_.empty()) {
        journal_.Note("nothing typed on the page");
        SendGreeting();
      } else {
        journal_.Note("service code without the Envoi key: " + Printable(typed_));
      }
      break;
    case Phase::Login:
      journal_.Note("no login message: page sent again");
      SendPage();
      break;
    // Repeats the protocol start at each interval until OnByte sees the answer; no limit on the
    // tries is set here.
    case Phase::Sync:
      send_("S@@1#");
      ++syncSent_;
      deadline_ = now + config_.timings.protocolStartIntervalMicros;
      break;
    // Sends the refusal that Refuse held back. The phase stays Refused, so OnByte goes on ignoring
    // input.
    case Phase::Refused:
      send_(delayedRefusal_);
      delayedRefusal_.clear();
      break;
    default:
      break;
  }
}

// Also the way back after a login timeout, so it drops what was typed before and restarts the
// silence timer.
void Reception::SendPage() {
  std::string page = "\x0c";
  page += config_.pageTitle;
  page += "\n\r";
  page += "Tapez le code du service puis Envoi\n\r";
  send_(page);
  journal_.Note("page sent");
  typed_.clear();
  afterSep_ = false;
  phase_ = Phase::Page;
  deadline_ = journal_.now + config_.timings.pageSilenceMicros;
}

void Reception::SendGreeting() {
  send_("!TLV1!\r");
  journal_.Note("greeting sent");
  // The login line must start empty, without leftovers from an earlier attempt.
  lineBuffer_.clear();
  phase_ = Phase::Login;
  deadline_ = journal_.now + config_.timings.loginTimeoutMicros;
}

// A function key arrives as two bytes, 0x13 and then its code, possibly in separate calls;
// afterSep_ remembers the first. Keys other than Envoi are dropped and leave the typed text as it
// is.
void Reception::PageByte(uint8_t b) {
  if (afterSep_) {
    afterSep_ = false;
    if (b == 0x41) {  // Envoi
      journal_.Note("service code typed: " + Printable(typed_));
      std::string code;
      switch (CheckServiceCode(typed_, config_.serviceCode, &code)) {
        case ServiceCodeVerdict::NoSuffix:
          journal_.Note("service code refused: no *TLV");
          break;
        case ServiceCodeVerdict::UnknownService:
          journal_.Note("service code refused: unknown service " + Printable(code));
          break;
        case ServiceCodeVerdict::Accepted:
          SendGreeting();
          return;
      }
      typed_.clear();
      // With typed_ now empty, a running timer would take the silence for a client that typed
      // nothing and send the greeting. A refused code therefore stops it until the next typed
      // byte.
      deadline_ = kNever;
      return;
    }
    return;  // another function key
  }
  if (b == 0x13) {
    afterSep_ = true;
    return;
  }
  // Bytes past 100 are dropped but still renew the silence timer.
  if (typed_.size() < 100) typed_ += static_cast<char>(b);
  deadline_ = journal_.now + config_.timings.pageSilenceMicros;
}

// Feeds one received byte to the current phase. Only Transfer and Left hand a line back to the
// caller; the other phases use up their input here.
std::optional<std::string> Reception::OnByte(uint8_t b) {
  switch (phase_) {
    case Phase::Idle:
    case Phase::Refused:
      return std::nullopt;
    case Phase::Identify:
      // 0x01 opens the answer, or restarts it, and stays in front as the mark that one is under
      // way. 0x04 ends it, and at most seven bytes are kept between them.
      if (b == 0x01) {
        identityAnswer_ = "\x01";
      } else if (!identityAnswer_.empty() && b == 0x04) {
        journal_.Note("terminal identity from the client: " + Printable(identityAnswer_.substr(1)));
        identityAnswer_.clear();
        SendPage();
      } else if (!identityAnswer_.empty() && identityAnswer_.size() < 8) {
        identityAnswer_ += static_cast<char>(b);
      }
      return std::nullopt;
    case Phase::Page:
      PageByte(b);
      return std::nullopt;
    case Phase::Login:
      if (b == '\r') {
        const std::string line = std::move(lineBuffer_);
        // A moved-from string has unspecified contents, so it is cleared explicitly before the
        // next line gathers.
        lineBuffer_.clear();
        LoginLine(line);
      } else if (lineBuffer_.size() < 1000) {
        lineBuffer_ += static_cast<char>(b);
      }
      return std::nullopt;
    case Phase::Sync:
      // Skipped before it reaches syncTail_, so that it cannot split the answer.
      if (b == 0x04) return std::nullopt;  // keep-alive
      syncTail_ += static_cast<char>(b);
      // Keeps the last six bytes, the length of the expected answer, which is thus found whatever
      // noise came before it.
      if (syncTail_.size() > 6) syncTail_.erase(0, syncTail_.size() - 6);
      if (syncTail_ == "\x0eMC12\r") {
        journal_.Note("protocol start answered after " + std::to_string(syncSent_) +
                      " protocol start(s)");
        phase_ = Phase::Transfer;
        deadline_ = kNever;
        // At least 1, so a started transfer differs from the 0 that Reset leaves.
        transferStart_ = std::max<int64_t>(journal_.now, 1);
        lineBuffer_.clear();
      }
      return std::nullopt;
    case Phase::Transfer:
    case Phase::Left:
      if (b == '\r') {
        std::string line = std::move(lineBuffer_);
        lineBuffer_.clear();
        // Empty lines are swallowed, so a caller never receives one.
        if (!line.empty()) return line;
      } else if (b == '\n' || b == 0x04) {
        // line noise of no meaning here
      } else if (lineBuffer_.size() < 64) {
        lineBuffer_ += static_cast<char>(b);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// Ends the login in the Refused phase. An uncounted refusal goes out at once; a counted one raises
// failures_ and normally waits in delayedRefusal_ until Timers sends it.
void Reception::Refuse(const std::string& why, const std::string& text, bool counted) {
  phase_ = Phase::Refused;
  deadline_ = kNever;
  const std::string refusal = "!TLV-ERR!\r" + text + "\r";
  if (!counted) {
    journal_.Note("login refused: " + why);
    send_(refusal);
    return;
  }
  ++failures_;
  const int earlier = config_.earlierLoginFailures + failures_ - 1;
  journal_.Note("login refused: " + why + " (failure " + std::to_string(earlier + 1) +
                " from this caller)");
  // Doubles the delay for each earlier failure, up to 32 times: with a base of one second, the
  // first failure waits 1 s, the fourth 8 s, and the sixth and later ones 32 s.
  const int64_t delay = config_.timings.refusalDelayMicros << std::min(earlier, 5);
  if (delay <= 0) {
    send_(refusal);
    return;
  }
  // A guesser waits longer at each wrong try; the line says nothing meanwhile.
  delayedRefusal_ = refusal;
  deadline_ = journal_.now + delay;
}

void Reception::LoginLine(const std::string& line) {
  if (line.empty()) return;
  // Other lines are noted and ignored without renewing the deadline, so chatter does not put off
  // the login timeout.
  if (line.rfind("!TLV2!", 0) != 0) {
    journal_.Note("line ignored before the login: " + Printable(line.substr(0, 40)));
    return;
  }
  size_t fields = 0;
  const std::optional<LoginMessage> message =
      ParseLoginMessage(std::string_view(line).substr(6), &fields);
  // A malformed message counts as a failure, just like a wrong password.
  if (!message) {
    journal_.Note("login message malformed (" + std::to_string(fields) + " fields)");
    Refuse("malformed login message", config_.refusalText, true);
    return;
  }
  const LoginMessage& m = *message;
  journal_.Note("login: keyword=" + Printable(m.keyword) + " account=" + Printable(m.account) +
                " password=*** modem=" + Printable(m.modem) + " init=" + Printable(m.init) +
                " machine=" + Printable(m.machine) + " system=" + Printable(m.system));
  if (config_.full) {
    // Before the accounts are looked at: a busy service tells nothing of them.
    Refuse("every line is busy", config_.fullText, false);
    return;
  }
  // Both refusals count towards the delay; only the text sent to the client differs.
  switch (CheckLogin(config_.accounts, m)) {
    case LoginVerdict::UnknownKeyword:
      Refuse("unknown keyword", config_.unknownKeywordText, true);
      return;
    case LoginVerdict::Refused:
      Refuse("account or password", config_.refusalText, true);
      return;
    case LoginVerdict::Accepted:
      break;
  }
  send_("!TLV-OK!\r");
  ++accepted_;
  journal_.Note("login accepted: account " + Printable(m.account));
  journal_.summary.loggedIn = true;
  journal_.summary.account = m.account;
  phase_ = Phase::Sync;
  // Emptied so that the match starts afresh for this login. The first protocol start goes out
  // right here, hence the count of 1, and Timers sends the repeats.
  syncTail_.clear();
  send_("S@@1#");
  syncSent_ = 1;
  deadline_ = journal_.now + config_.timings.protocolStartIntervalMicros;
}

}  // namespace talvoret::service
