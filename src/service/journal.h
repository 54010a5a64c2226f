// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every part of one service writes to: the log, stamped with the time
// of the current wake-up, and the running call's counters.

#include <cstdint>
#include <string>

#include "service/log.h"

namespace talvoret::service {

struct Journal {
  ServiceLog log;
  CallSummary summary;
  int64_t now = 0;  // the time of the service's current wake-up

  void Note(const std::string& text) { log.Add(now, text); }
  // False when no log line would be seen: frequent lines are not made then.
  bool wanted() const { return log.wanted(); }
};

}  // namespace talvoret::service
