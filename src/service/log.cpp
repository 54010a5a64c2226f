// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/log.h"

#include <cstdio>

namespace talvoret::service {

// Records service events and turns them, and a call's counters, into text. Add stores an event,
// hands it to the sink, or does both, as keep_ and sink_ direct; Count and Text read the stored
// events alone, so they miss what was added while keeping was off. CallSummary::ToString stands
// apart and builds one line from its counters.
void ServiceLog::Add(int64_t micros, std::string text) {
  if (!keep_) {
    if (sink_) sink_(LogEvent{micros, std::move(text)});
    return;
  }
  // The text is moved into the vector, so the sink gets the stored event. A later Add may
  // reallocate, so a sink must copy what it keeps.
  events_.push_back(LogEvent{micros, std::move(text)});
  if (sink_) sink_(events_.back());
}

int ServiceLog::Count(std::string_view fragment) const {
  int n = 0;
  for (const LogEvent& e : events_)
    if (e.text.find(fragment) != std::string::npos) ++n;
  return n;
}

std::string ServiceLog::Format(const LogEvent& event) {
  char stamp[32];
  // 12,345,678 microseconds gives "12.345 "; the rest below a millisecond is cut off.
  std::snprintf(stamp, sizeof stamp, "%lld.%03lld ",
                static_cast<long long>(event.micros / 1'000'000),
                static_cast<long long>((event.micros / 1000) % 1000));
  return stamp + event.text;
}

std::string ServiceLog::Text() const {
  std::string out;
  for (const LogEvent& e : events_) out += Format(e) + "\n";
  return out;
}

std::string CallSummary::ToString() const {
  std::string s = "summary:";
  s += callPlaced ? " call placed" : " no call";
  s += loggedIn ? ", logged in as " + account : ", not logged in";
  s += ", requests " + std::to_string(requests);
  s += ", frames " + std::to_string(framesSent);
  s += ", retransmissions " + std::to_string(retransmissions);
  s += ", polls " + std::to_string(polls);
  s += ", acks " + std::to_string(acks);
  s += ", group acks " + std::to_string(groupAcks);
  s += ", retransmission requests " + std::to_string(retransmissionRequests);
  s += ", bytes down " + std::to_string(bytesDown);
  s += ", bytes up " + std::to_string(bytesUp);
  s += ", payload " + std::to_string(payloadBytes);
  s += ", file bytes " + std::to_string(fileBytes);
  s += ", impaired bytes " + std::to_string(impairedBytes);
  // Nothing sent would mean a division by zero. 800 payload bytes out of 1000 give 80.0%.
  if (bytesDown > 0) {
    char eff[32];
    std::snprintf(eff, sizeof eff, "%.1f%%",
                  100.0 * static_cast<double>(payloadBytes) / static_cast<double>(bytesDown));
    s += ", efficiency " + std::string(eff);
  }
  // 12,000 bytes in 100,000,000 microseconds give 120 B/s.
  if (transferMicros > 0 && fileBytes > 0) {
    s += ", file rate " +
         std::to_string(static_cast<long long>(static_cast<double>(fileBytes) * 1e6 /
                                               static_cast<double>(transferMicros))) +
         " B/s";
  }
  for (const auto& [name, count] : encodings) s += ", " + name + " " + std::to_string(count);
  return s;
}

}  // namespace talvoret::service
