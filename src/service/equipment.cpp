// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/equipment.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <iterator>

#include "protocol/modem_words.h"
#include "service/answering_modem.h"
#include "service/text.h"

namespace talvoret::service {
namespace {

// Plays the part of a Minitel terminal, a Hayes modem or a direct link between the line and the
// service. OnByte consumes the bytes meant for the equipment and, during a call, hands the others
// to the host's ToService. Delayed events are kept as deadlines, kNever meaning none:
// NextWakeMicros gives the nearest one and Run acts on it once its time has come, so a delayed
// call goes up only if Run is called. The host learns of calls through CallPlaced and CallEnded;
// DropCall is the service's own hang-up and does not report CallEnded.
constexpr int64_t kNever = INT64_MAX;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kSep = 0x13;  // Minitel function-key prefix

// ---------------------------------------------------------------------------

class MinitelTerminal final : public Equipment {
 public:
  MinitelTerminal(const MinitelConfig& config, EquipmentHost& host)
      : config_(config), host_(host) {}

  void Start(int64_t now) override {
    // A negative delay means that the user never starts a call; with a dialer the client is
    // expected to dial, so no call is scheduled either.
    if (!config_.hasDialer && config_.manualCallDelayMicros >= 0)
      manualCallAt_ = now + config_.manualCallDelayMicros;
  }

  void OnByte(uint8_t b, int64_t now) override {
    // Function keys: 0x13 then the key.
    if (afterSep_) {
      // Cleared before the key is looked at, so the prefix covers exactly one byte, even when that
      // byte is 0x13 or ESC.
      afterSep_ = false;
      if (b == 0x49) {  // Connexion/Fin
        // The key toggles, as on the terminal: within a hang-up sequence the
        // second key starts a call that the disconnection sequence after it
        // cancels, so a call key that comes right after a hang-up is kept.
        if (inCall_)
          End("Connexion/Fin key");
        else
          Place("Connexion/Fin key", now);
        return;
      }
      // Other function keys belong to the service and go on as the pair they came in; outside a
      // call both bytes are dropped.
      if (inCall_) {
        host_.ToService(kSep, now);
        host_.ToService(b, now);
      }
      return;
    }
    if (b == kSep) {
      afterSep_ = true;
      return;
    }
    if (b == kEsc) {
      // An ESC always starts a new sequence, discarding an unfinished one.
      esc_.assign(1, static_cast<char>(b));
      return;
    }
    if (!esc_.empty()) {
      esc_ += static_cast<char>(b);
      if (esc_.size() == 2 && esc_[1] != 0x39 && esc_[1] != 0x3A && esc_[1] != 0x3B) {
        esc_.clear();  // not a protocol sequence
        // The ESC was held back until its second byte showed that the sequence is not for the
        // terminal, so both bytes are passed on now, in order.
        if (inCall_) {
          host_.ToService(kEsc, now);
          host_.ToService(b, now);
        }
        return;
      }
      // Total length with the ESC: 0x39 takes one more byte, 0x3A two, 0x3B three. For example 1B
      // 39 68 is complete at its third byte, and 1B 3B 61 5C 53 at its fifth.
      const size_t want = esc_[1] == 0x39 ? 3 : esc_[1] == 0x3A ? 4 : 5;
      if (esc_.size() < want) return;
      Sequence(esc_, now);
      esc_.clear();
      return;
    }
    // The number of a dial sequence is the terminal's, even during a call:
    // it is never typing on the service's page.
    if (dialing_ && number_.size() < 40) {
      number_ += static_cast<char>(b);
      return;
    }
    dialing_ = false;
    if (inCall_) host_.ToService(b, now);
  }

  void Run(int64_t now) override {
    // The manual call comes before the connection check, so with a connect delay of 0 both happen
    // in the same Run.
    if (manualCallAt_ != kNever && now >= manualCallAt_) {
      manualCallAt_ = kNever;
      if (!inCall_) Place("call started by the user", now);
    }
    if (connectAt_ != kNever && now >= connectAt_) {
      connectAt_ = kNever;
      // The call state is set before the host is told, so that inCall() is already true if the
      // host asks during CallPlaced.
      inCall_ = true;
      dialing_ = false;
      host_.CallPlaced(pendingHow_);
    }
  }

  // kNever is the largest int64_t, so an unset deadline loses to one that is set, and the result
  // is kNever when neither is.
  int64_t NextWakeMicros() const override { return std::min(manualCallAt_, connectAt_); }
  bool inCall() const override { return inCall_; }
  // Also cancels a call still being placed; a manual call not yet due keeps its time.
  void DropCall() override {
    inCall_ = false;
    connectAt_ = kNever;
  }

 private:
  void Sequence(const std::string& seq, int64_t now) {
    const uint8_t code = static_cast<uint8_t>(seq[2]);
    if (seq[1] == 0x39 && code == 0x7B) {  // ENQROM
      // The answer takes exactly three identity characters, framed by 0x01 and 0x04; a shorter
      // identity is treated as no answer.
      if (config_.answersIdentification && config_.identity.size() >= 3) {
        std::string answer = "\x01" + config_.identity.substr(0, 3) + "\x04";
        host_.SendLocal(answer);
        host_.Note("terminal identification answered: " + Printable(config_.identity.substr(0, 3)));
      } else {
        host_.Note("terminal identification request left unanswered");
      }
      return;
    }
    if (seq[1] == 0x3B && seq.size() == 5 && seq[2] == 0x61 && seq[3] == 0x5C && seq[4] == 0x53) {
      dialing_ = true;  // PRO3: the number follows
      // Each dial sequence starts with an empty number, so digits of an earlier one are not
      // carried over.
      number_.clear();
      return;
    }
    if (seq[1] == 0x39 && code == 0x68) {  // CONNEXION
      if (!inCall_ && config_.hasDialer) {
        Place("dialled " + (number_.empty() ? std::string("(no number)") : Printable(number_)),
              now);
      } else if (!inCall_) {
        host_.Note("dial sequence ignored: this terminal has no dialer");
      }
      // Ends the number whether or not a call was placed; from here on, plain bytes are the
      // service's again.
      dialing_ = false;
      return;
    }
    if (seq[1] == 0x39 && (code == 0x67 || code == 0x57)) {  // DECONNEXION and its follower
      if (inCall_) {
        End("disconnection sequence");
      } else if (connectAt_ != kNever) {
        // The host was never told of this call, so it gets a note and no CallEnded.
        connectAt_ = kNever;
        host_.Note("call being placed cancelled: disconnection sequence");
      }
      return;
    }
    if (seq[1] == 0x39 && code == 0x53) return;  // start of the dial sequence
    host_.Note("terminal sequence ignored: " + Printable(seq));
  }

  void Place(const std::string& how, int64_t now) {
    // A second request while a call is being placed changes neither its deadline nor the reason
    // that will be reported.
    if (connectAt_ != kNever) return;
    pendingHow_ = how;
    connectAt_ = now + config_.connectDelayMicros;
    host_.Note("call being placed: " + how);
  }

  void End(const std::string& how) {
    inCall_ = false;
    dialing_ = false;
    host_.CallEnded(how);
  }

  const MinitelConfig& config_;
  EquipmentHost& host_;
  bool inCall_ = false;
  bool afterSep_ = false;
  bool dialing_ = false;
  std::string esc_;
  std::string number_;
  std::string pendingHow_;
  int64_t manualCallAt_ = kNever;
  int64_t connectAt_ = kNever;
};

// ---------------------------------------------------------------------------

bool IsFailureWord(std::string_view line) {
  // The whole line has to match: a failure word followed by more text does not count as a failure.
  return std::find(protocol::kModemFailureWords.begin(), protocol::kModemFailureWords.end(),
                   line) != protocol::kModemFailureWords.end();
}

int NumericCode(const std::string& word) {
  if (word == "OK") return 0;
  // Matches the start only, so "CONNECT 1200" also gives 1.
  if (word.rfind("CONNECT", 0) == 0) return 1;
  if (word == "NO CARRIER") return 3;
  if (word == "ERROR") return 4;
  if (word == "NO DIALTONE") return 6;
  if (word == "BUSY") return 7;
  if (word == "NO ANSWER") return 8;
  // No numeric form: Result then sends nothing when verbose is off.
  return -1;
}

// Works in two modes: command mode collects a line up to CR and runs it, data mode passes bytes to
// the service. callUp_ is separate from dataMode_, because after the "+++" escape the call stays
// up while commands are read; ATO goes back to it and ATH ends it.
class HayesModem final : public Equipment {
 public:
  HayesModem(const ModemConfig& config, EquipmentHost& host) : config_(config), host_(host) {}

  void Start(int64_t) override {}

  void OnByte(uint8_t b, int64_t now) override {
    if (dataMode_) {
      Data(b, now);
      return;
    }
    if (dialAt_ != kNever) {  // any character aborts a dial in progress
      dialAt_ = kNever;
      Result("NO CARRIER");
      return;
    }
    // Echo comes before the line is run, so the CR of an ATE0 is still echoed under the old
    // setting.
    if (echo_) host_.SendLocal(std::string(1, static_cast<char>(b)));
    if (b == '\r') {
      const std::string line = line_;
      line_.clear();
      Command(line, now);
    } else if (b == '\n') {
      // ignored, as after the CR of a CR LF
    } else if (b == 0x08 || b == 0x7F) {
      if (!line_.empty()) line_.pop_back();
    } else if (line_.size() < 120) {
      // Characters beyond 120 are echoed but not kept; the line still runs at its CR.
      line_ += static_cast<char>(b);
    }
  }

  void Run(int64_t now) override {
    if (dialAt_ != kNever && now >= dialAt_) {
      dialAt_ = kNever;
      bool failed = false;
      // The configured lines are all sent, then decide the outcome: a single failure word among
      // them means that no call goes up.
      for (const std::string& l : config_.connectLines) {
        Result(l);
        if (IsFailureWord(l)) failed = true;
      }
      if (failed) {
        host_.Note("modem: call failed");
      } else {
        dataMode_ = true;
        callUp_ = true;
        // The guard time before a first "+" counts from the connection until data arrives.
        lastData_ = now;
        host_.CallPlaced("modem dialled " + number_);
      }
    }
    // The escape needs silence after the third "+" too. With a guard of 1 s and the last data at
    // 3.0 s, pluses at 5.0, 5.2 and 5.4 s take effect at 6.4 s; any byte before that cancels it.
    if (plusCount_ == 3 && now >= lastPlus_ + config_.guardMicros) {
      plusCount_ = 0;
      dataMode_ = false;
      host_.Note("modem: escape to command mode");
      Result("OK");
    }
  }

  int64_t NextWakeMicros() const override {
    int64_t next = dialAt_;
    // Without this deadline the owner could sleep past the end of the guard time, as no byte
    // arrives to wake it.
    if (plusCount_ == 3) next = std::min(next, lastPlus_ + config_.guardMicros);
    return next;
  }
  bool inCall() const override { return callUp_; }
  void DropCall() override {
    // The far end hung up: the modem reports the lost carrier.
    if (callUp_) {
      // Cleared first, so a repeated DropCall does not report the carrier lost twice.
      callUp_ = false;
      dataMode_ = false;
      Result("NO CARRIER");
    }
  }

 private:
  void Data(uint8_t b, int64_t now) {
    if (b == '+') {
      if (plusCount_ == 0 && now - lastData_ >= config_.guardMicros) {
        plusCount_ = 1;
      } else if (plusCount_ > 0 && plusCount_ < 3 && now - lastPlus_ < config_.guardMicros) {
        ++plusCount_;
      } else {
        // A plus that comes too early or too late, or a fourth one, cancels the count instead of
        // starting a new one.
        plusCount_ = 0;
      }
      lastPlus_ = now;
    } else {
      plusCount_ = 0;
    }
    lastData_ = now;
    // The pluses are data as well and reach the service even when they turn out to be an escape.
    host_.ToService(b, now);
  }

  void Result(const std::string& word) {
    if (quiet_) return;
    if (verbose_) {
      // In verbose form OK is sent as CR LF OK CR LF, otherwise as "0" and a CR.
      host_.SendLocal("\r\n" + word + "\r\n");
    } else {
      const int code = NumericCode(word);
      if (code >= 0) host_.SendLocal(std::to_string(code) + "\r");
    }
  }

  void Command(const std::string& raw, int64_t now) {
    std::string line;
    // Spaces are dropped before parsing, so "AT DT 36 15" is read as "ATDT3615".
    for (char c : raw)
      if (c != ' ') line += c;
    if (line.size() < 2 || std::toupper(static_cast<unsigned char>(line[0])) != 'A' ||
        std::toupper(static_cast<unsigned char>(line[1])) != 'T') {
      if (!line.empty()) host_.Note("modem: ignored line " + Printable(raw));
      return;
    }
    host_.Note("modem: command " + Printable(raw));
    size_t i = 2;
    // Reads the digits at i and moves past them. No digits give 0, so ATE means the same as ATE0.
    auto number = [&]() {
      int v = 0;
      bool any = false;
      while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
        v = v * 10 + (line[i++] - '0');
        any = true;
      }
      return any ? v : 0;
    };
    while (i < line.size()) {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
      switch (c) {
        case 'E':
          echo_ = number() != 0;
          break;
        case 'V':
          verbose_ = number() != 0;
          break;
        case 'Q':
          quiet_ = number() != 0;
          break;
        case 'Z':
          number();
          echo_ = true;
          verbose_ = true;
          quiet_ = false;
          break;
        case 'H':
          number();
          if (callUp_) {
            callUp_ = false;
            host_.CallEnded("modem hang-up (ATH)");
          }
          break;
        case 'O':
          number();
          if (callUp_) {
            dataMode_ = true;
            lastData_ = now;
            Result("CONNECT");
            // The result has already been sent; the rest of the line is skipped, as it would
            // otherwise end with a second result.
            return;
          }
          Result("NO CARRIER");
          return;
        case 'D': {
          std::string rest = line.substr(i);
          if (!rest.empty() && (std::toupper(static_cast<unsigned char>(rest[0])) == 'T' ||
                                std::toupper(static_cast<unsigned char>(rest[0])) == 'P')) {
            // The mode is remembered: after ATDP, a plain ATD still dials by pulse.
            tonePulse_ = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
            rest = rest.substr(1);
          }
          number_ = Printable(rest);
          host_.Note(std::string("modem: dialling ") +
                     (tonePulse_ == 'P' ? "(pulse) " : "(tone) ") + number_);
          dialAt_ = now + config_.dialDelayMicros;
          return;  // the result comes with the call
        }
        case '&':
        case '\\':
        case '%':
          // Skips the letter of an extended command and its number, as in &F1, without any effect.
          if (i < line.size()) ++i;
          number();
          break;
        case 'S':
          number();
          // S7=60 and S7? are accepted, but no register is stored or reported.
          if (i < line.size() && (line[i] == '=' || line[i] == '?')) {
            ++i;
            number();
          }
          break;
        default:
          if (std::isalpha(static_cast<unsigned char>(c)))
            number();
          else {
            // Settings made earlier on the line stay in force.
            Result("ERROR");
            return;
          }
      }
    }
    Result("OK");
  }

  const ModemConfig& config_;
  EquipmentHost& host_;
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  bool dataMode_ = false;
  bool callUp_ = false;
  char tonePulse_ = 'T';
  std::string line_;
  std::string number_;
  int64_t dialAt_ = kNever;
  int plusCount_ = 0;
  int64_t lastPlus_ = 0;
  int64_t lastData_ = 0;
};

// ---------------------------------------------------------------------------

class DirectLink final : public Equipment {
 public:
  DirectLink(const DirectConfig& config, EquipmentHost& host) : config_(config), host_(host) {}

  void Start(int64_t now) override {
    if (!config_.waitForConnexionKey) callAt_ = now;
  }

  void OnByte(uint8_t b, int64_t now) override {
    if (afterSep_) {
      afterSep_ = false;
      if (b == 0x49) {
        if (!inCall_) {
          // The key places the call at once, without waiting for Run.
          Place("Connexion/Fin key on the direct link");
        } else if (!host_.TransferRunning()) {
          // The client's own start of the call: the page again, in case it
          // came before the client was listening.
          host_.CallPlaced("Connexion/Fin key on the direct link, page again");
        } else {
          inCall_ = false;
          host_.CallEnded("Connexion/Fin key");
          // Without the key, the line is the call: the service is there again at once.
          if (!config_.waitForConnexionKey) callAt_ = now + 1'000'000;
        }
        return;
      }
      if (inCall_) {
        host_.ToService(kSep, now);
        host_.ToService(b, now);
      }
      return;
    }
    if (b == kSep) {
      afterSep_ = true;
      return;
    }
    if (inCall_) host_.ToService(b, now);
  }

  void Run(int64_t now) override {
    // Kept for HangUpSilentCaller, which is given no time and counts its delay from the last Run.
    now_ = now;
    if (callAt_ != kNever && now >= callAt_) {
      callAt_ = kNever;
      if (!inCall_) Place("direct link");
    }
  }
  int64_t NextWakeMicros() const override { return callAt_; }
  bool inCall() const override { return inCall_; }
  // Schedules no new call, unlike HangUpSilentCaller.
  void DropCall() override { inCall_ = false; }
  void HangUpSilentCaller() override {
    inCall_ = false;
    // The cable stays plugged in: the service is there again for the next caller.
    if (!config_.waitForConnexionKey) callAt_ = now_ + 1'000'000;
  }

 private:
  void Place(const std::string& how) {
    // Drops a call still scheduled, since this one takes its place.
    callAt_ = kNever;
    inCall_ = true;
    host_.CallPlaced(how);
  }

  const DirectConfig& config_;
  EquipmentHost& host_;
  bool inCall_ = false;
  bool afterSep_ = false;
  int64_t callAt_ = kNever;
  int64_t now_ = 0;
};

}  // namespace

// The three classes defined here keep references to their part of config and to host, so both must
// outlive the equipment. A kind outside the four gives nullptr.
std::unique_ptr<Equipment> MakeEquipment(const ServiceConfig& config, EquipmentHost& host) {
  switch (config.equipment) {
    case EquipmentKind::MinitelTerminal:
      return std::make_unique<MinitelTerminal>(config.minitel, host);
    case EquipmentKind::HayesModem:
      return std::make_unique<HayesModem>(config.modem, host);
    case EquipmentKind::DirectLink:
      return std::make_unique<DirectLink>(config.direct, host);
    case EquipmentKind::AnsweringModem:
      return MakeAnsweringModem(config.answering, host);
  }
  return nullptr;
}

}  // namespace talvoret::service
