// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace talvoret::config {

inline constexpr size_t kRecordFieldLength = 39;  // characters of a text field

// One modem model of the modem list. Initialisation strings use caret
// notation ("^M" is a carriage return).
struct ModemRecord {
  std::string name;
  int16_t dcd = 0;
  int16_t dtr = 0;
  int16_t rtsCts = 0;
  int16_t minitelCompatible = 1;
  int16_t directAccess = 1;
  std::string initMinitel = "ATZ^M";
  std::string initDirect = "AT&FX2S7=60^M";
  int32_t speed = 19200;
};

}  // namespace talvoret::config
