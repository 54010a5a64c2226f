// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the caller types before the transfer, and the service's verdict: the
// service code on the page, then the login message.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/config.h"

namespace talvoret::service {

enum class ServiceCodeVerdict {
  Accepted,
  NoSuffix,        // the code does not end in "*TLV"
  UnknownService,  // not the service's code
};
// `typed`: what came before Envoi; `expected` empty: any code.
ServiceCodeVerdict CheckServiceCode(std::string_view typed, std::string_view expected,
                                    std::string* code);

struct LoginMessage {
  std::string keyword;
  std::string account;
  std::string password;
  std::string modem;
  std::string init;  // the modem's initialisation, '!' kept between its parts
  std::string machine;
  std::string system;
};
// The login message after its "!TLV2!" mark; nullopt when it has fewer than
// the 7 fields of a login (their number in `fields`).
std::optional<LoginMessage> ParseLoginMessage(std::string_view afterMark, size_t* fields);

enum class LoginVerdict { Accepted, UnknownKeyword, Refused };
LoginVerdict CheckLogin(const std::vector<Account>& accounts, const LoginMessage& message);

}  // namespace talvoret::service
