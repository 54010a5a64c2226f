// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "platform/secret_text.h"

namespace talvoret::config {

enum ServiceType : int16_t {
  ServiceMinitel = 0,
  ServiceMinitelPhoto = 1,
  ServiceDirectAccess = 2,
};

// One service of the service directory. `password` is held in clear in
// guarded memory that never reaches a core dump; only its stored form on
// disk is protected.
struct ServiceRecord {
  std::string name;
  int16_t type = ServiceMinitel;
  std::string number = "3615";
  std::string serviceCode;
  std::string keyword = "TLC";
  std::string account;
  platform::SecretText password;
  std::string bankName;
  // The key file that could not open the stored password (missing, readable
  // by others, or not the key that protected it); empty when it was read.
  // A call is refused while it is set and no new password was given.
  std::string unreadablePasswordKey;
};

}  // namespace talvoret::config
