// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/answering_modem.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

#include "protocol/modem_words.h"
#include "service/text.h"

namespace talvoret::service {
namespace {

// Runs a Hayes modem as a state machine driven from two sides: received bytes come in through
// OnByte, and time through Run, which acts once deadline_ has passed. The initialisation commands
// go out one after another, then a RING is answered and CONNECT opens the call. During the call
// bytes go straight to the service; in the other states they gather into lines, which Line reads
// according to the state. The states share deadline_, so there is one wait at a time, and a lost
// carrier or failed answer starts the initialisation again.
constexpr int64_t kNever = INT64_MAX;
// Bytes past this length are dropped until the line ends, so noise without a line end cannot grow
// the buffer.
constexpr size_t kLongestLine = 120;
constexpr std::string_view kCarrierLost = "NO CARRIER";

bool IsFailureWord(std::string_view line) {
  return std::find(protocol::kModemFailureWords.begin(), protocol::kModemFailureWords.end(),
                   line) != protocol::kModemFailureWords.end();
}

class AnsweringModem final : public Equipment {
 public:
  AnsweringModem(const AnsweringModemConfig& config, EquipmentHost& host)
      : config_(config), host_(host) {}

  void Start(int64_t now) override { Initialise(now); }

  void OnByte(uint8_t b, int64_t now) override {
    now_ = now;
    if (state_ == State::Data) {
      host_.ToService(b, now);
      // The modem's word when the far end hangs up, in the middle of the data.
      tail_ += static_cast<char>(b);
      // Keeps the last 11 bytes: the ten of NO CARRIER and the line end after them, so the word is
      // found wherever it starts in the data.
      if (tail_.size() > kCarrierLost.size() + 1) tail_.erase(0, tail_.size() - kCarrierLost.size() - 1);
      if ((b == '\r' || b == '\n') && tail_.compare(0, kCarrierLost.size(), kCarrierLost) == 0) {
        // Cleared before the host is told, so that a DropCall made from CallEnded returns at once.
        inCall_ = false;
        host_.CallEnded("carrier lost");
        Initialise(now);
      }
      return;
    }
    if (b == '\r' || b == '\n') {
      // The LF of a CR LF pair finds the line already empty and is passed over.
      if (!line_.empty()) Line(line_, now);
      line_.clear();
    } else if (line_.size() < kLongestLine) {
      line_ += static_cast<char>(b);
    }
  }

  void Run(int64_t now) override {
    now_ = now;
    if (now < deadline_) return;
    // Cleared first, so that an expired wait acts once; the branches that wait again set a new
    // one.
    deadline_ = kNever;
    switch (state_) {
      case State::Init:
        host_.Note("modem: no answer to " + Printable(config_.init[command_]));
        // A silent command is skipped, not repeated, so a modem that never answers still reaches
        // Idle.
        NextCommand(now);
        break;
      case State::Answering:
        host_.Note("modem: no connection after the answer");
        Initialise(now);
        break;
      case State::Escape:
        host_.SendLocal("+++");
        state_ = State::HangUp;
        deadline_ = now + config_.guardMicros;
        break;
      case State::HangUp:
        if (!hangUpSent_) {
          hangUpSent_ = true;
          host_.SendLocal("ATH\r");
          deadline_ = now + config_.commandTimeoutMicros;
        } else {
          Initialise(now);
        }
        break;
      default:
        break;
    }
  }

  int64_t NextWakeMicros() const override { return deadline_; }
  bool inCall() const override { return inCall_; }

  void DropCall() override {
    if (!inCall_) return;
    inCall_ = false;
    // The escape wants a silence before it, then the hang-up command.
    state_ = State::Escape;
    hangUpSent_ = false;
    // DropCall is given no time, so the silence counts from the last one that OnByte or Run saw.
    deadline_ = now_ + config_.guardMicros;
    host_.Note("modem: hanging up");
  }

 private:
  enum class State { Init, Idle, Answering, Data, Escape, HangUp };

  void Initialise(int64_t now) {
    state_ = State::Init;
    command_ = 0;
    line_.clear();
    tail_.clear();
    if (config_.init.empty()) {
      Ready();
      return;
    }
    Send(config_.init[0], now);
  }
  void Send(const std::string& command, int64_t now) {
    host_.SendLocal(command + "\r");
    deadline_ = now + config_.commandTimeoutMicros;
  }
  void NextCommand(int64_t now) {
    if (++command_ < config_.init.size())
      Send(config_.init[command_], now);
    else
      Ready();
  }
  void Ready() {
    state_ = State::Idle;
    deadline_ = kNever;
    host_.Note("modem: waiting for a call");
  }

  void Line(const std::string& raw, int64_t now) {
    // A copy, because blanks are cut from it and `raw` is OnByte's line_, which Initialise empties
    // during this call.
    std::string line = raw;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    switch (state_) {
      case State::Init:
        // Lines other than OK and ERROR, such as the echo of the command, leave the wait running.
        if (line == "OK") {
          NextCommand(now);
        } else if (line == "ERROR") {
          host_.Note("modem: " + Printable(config_.init[command_]) + " refused");
          NextCommand(now);
        }
        return;
      case State::Idle:
        if (line == "RING") {
          host_.Note("modem: ring, answering");
          host_.SendLocal("ATA\r");
          state_ = State::Answering;
          deadline_ = now + config_.answerTimeoutMicros;
        } else {
          host_.Note("modem: " + Printable(line));
        }
        return;
      case State::Answering:
        // Matched by its start, since modems add the speed, as in "CONNECT 2400".
        if (line.rfind("CONNECT", 0) == 0) {
          state_ = State::Data;
          deadline_ = kNever;
          inCall_ = true;
          host_.CallPlaced("answered: " + Printable(line));
        } else if (IsFailureWord(line)) {
          host_.Note("modem: " + Printable(line) + " instead of a connection");
          Initialise(now);
        }
        return;
      case State::HangUp:
        if (line == "OK" || line == kCarrierLost) Initialise(now);
        return;
      case State::Data:
      case State::Escape:
        return;
    }
  }

  const AnsweringModemConfig& config_;
  EquipmentHost& host_;
  State state_ = State::Init;
  size_t command_ = 0;
  std::string line_;
  std::string tail_;
  int64_t deadline_ = kNever;
  int64_t now_ = 0;
  bool inCall_ = false;
  bool hangUpSent_ = false;
};

}  // namespace

std::unique_ptr<Equipment> MakeAnsweringModem(const AnsweringModemConfig& config,
                                              EquipmentHost& host) {
  return std::make_unique<AnsweringModem>(config, host);
}

}  // namespace talvoret::service
