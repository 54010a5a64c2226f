#pragma once

#include <cstdint>
#include <string>

namespace talvoret::config {

enum ServiceType : int16_t {
  ServiceMinitel = 0,
  ServiceMinitelPhoto = 1,
  ServiceDirectAccess = 2,
};

// One service of the service directory. `password` is always held in clear
// in memory; only its stored form on disk is protected.
struct ServiceRecord {
  std::string name;
  int16_t type = ServiceMinitel;
  std::string number = "3615";
  std::string serviceCode;
  std::string keyword = "TLC";
  std::string account;
  std::string password;
  std::string bankName;
};

}  // namespace talvoret::config
