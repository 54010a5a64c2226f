// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Many calls served at once by one process: connections accepted on TCP
// listeners and calls on lines (pseudo-terminals), each call with a Service
// of its own (its own window, impairments and pacing), all of them over the
// catalogue of the moment they began. Beyond `maxCalls`, a caller gets the
// service's refusal at its login; a silent caller is hung up. Runs on the
// real clock with poll().

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_device.h"
#include "service/config.h"
#include "service/log.h"

namespace talvoret::service {

class FdSerialDevice;
class Service;

class Switchboard {
 public:
  struct Options {
    int maxCalls = 8;
    // Callers refused at once beyond maxCalls; a further one is disconnected
    // without a word.
    int maxRefused = 8;
    bool once = false;  // stop when the first call ends
  };
  // `configForCall` gives a new call its configuration; `sink` (may be
  // empty: no log) receives every call's log lines, marked with the call's
  // number.
  Switchboard(Options options, std::function<ServiceConfig()> configForCall,
              ServiceLog::Sink sink);
  ~Switchboard();
  Switchboard(const Switchboard&) = delete;
  Switchboard& operator=(const Switchboard&) = delete;

  // A listening socket; the switchboard closes it.
  void AddListener(int fd);
  // A pseudo-terminal master in packet mode, served each time a client
  // opens its slave; the caller keeps and closes it.
  void AddPty(int master);
  // A real line (a serial device, opened and locked), served for as long as
  // the program runs: its calls come through its equipment (a modem that
  // answers, or a direct cable); `fd` is the device's, for poll().
  // `equipment`: AnsweringModem or DirectLink, in place of the configuration's.
  void AddLine(std::unique_ptr<platform::SerialDevice> device, int fd, std::string name,
               EquipmentKind equipment);
  // Serves until `onSignal` returns true for a signal read from
  // `signalFd` (a signalfd), or with `once` until the first call has ended.
  void Run(int signalFd, const std::function<bool(int signal)>& onSignal);

  int callsEnded() const { return callsEnded_; }
  int callsNow() const;

 private:
  struct Call;
  struct Line;
  void Note(const std::string& text);
  void Accept(int listener);
  enum class Kind { Connection, Pty, Line };
  void StartCall(int fd, Kind kind, Line* line = nullptr);
  // Runs a call; false once it is over.
  bool Step(Call& call, int64_t now);
  void Finish(Call& call, int64_t now);
  void CountLogins(Call& call, int64_t now);

  // Failed logins by caller (a TCP peer's address, or the line), so that a
  // guesser calling again finds the refusals slower still.
  struct Failures {
    int count = 0;
    int64_t lastMicros = 0;
  };
  static std::string CallerOf(int fd, Kind kind);
  struct Line {
    std::unique_ptr<platform::SerialDevice> device;
    int fd = -1;
    std::string name;
    EquipmentKind equipment = EquipmentKind::DirectLink;
  };
  std::vector<Line> lines_;

  Options options_;
  std::map<std::string, Failures> failures_;
  std::function<ServiceConfig()> configForCall_;
  ServiceLog::Sink sink_;
  platform::RealClock clock_;
  std::vector<int> listeners_;
  std::vector<int> ptys_;
  std::vector<std::unique_ptr<Call>> calls_;
  int nextNumber_ = 1;
  int callsEnded_ = 0;
  int connectionsEnded_ = 0;
};

}  // namespace talvoret::service
