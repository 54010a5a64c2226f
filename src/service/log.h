// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The service's event log: one line per event, kept in memory for tests and
// forwarded to an optional sink (stderr or a file in the program).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace talvoret::service {

struct LogEvent {
  int64_t micros = 0;
  std::string text;
};

class ServiceLog {
 public:
  using Sink = std::function<void(const LogEvent&)>;

  void SetSink(Sink sink) { sink_ = std::move(sink); }
  // Whether events are kept in memory (for tests and the embedded service);
  // a program that only writes them to its sink turns this off.
  void SetKeep(bool keep) { keep_ = keep; }
  // True when an event would go anywhere: its text is worth making.
  bool wanted() const { return keep_ || static_cast<bool>(sink_); }
  void Add(int64_t micros, std::string text);

  const std::vector<LogEvent>& events() const { return events_; }
  // Number of lines containing `fragment`.
  int Count(std::string_view fragment) const;
  bool Contains(std::string_view fragment) const { return Count(fragment) > 0; }
  // The whole log, one "seconds.millis text" line per event.
  std::string Text() const;
  void Clear() { events_.clear(); }

  // "12.345 text"
  static std::string Format(const LogEvent& event);

 private:
  std::vector<LogEvent> events_;
  Sink sink_;
  bool keep_ = true;
};

// What one call did, written to the log when the call ends.
struct CallSummary {
  bool callPlaced = false;
  bool loggedIn = false;
  std::string account;
  int requests = 0;
  int framesSent = 0;
  int retransmissions = 0;
  int polls = 0;
  int acks = 0;
  int groupAcks = 0;
  int retransmissionRequests = 0;
  int64_t bytesDown = 0;
  int64_t bytesUp = 0;
  int64_t fileBytes = 0;     // file stream bytes put into frames (first sending)
  int64_t payloadBytes = 0;  // every stream byte put into frames (first sending)
  int impairedBytes = 0;
  int64_t transferMicros = 0;            // from the protocol start to the end of the call
  std::map<std::string, int> encodings;  // frames by encoding name

  std::string ToString() const;
};

}  // namespace talvoret::service
