// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/login.h"

#include "service/accounts.h"
#include "service/text.h"

namespace talvoret::service {

// Splits and checks what a caller types before the transfer. The functions share no state: the
// service code loses its suffix and is compared, the login text is cut at '!' into a LoginMessage,
// and CheckLogin matches that message against the accounts. The output parameters are filled on
// failure too, so a caller can report them.
ServiceCodeVerdict CheckServiceCode(std::string_view typed, std::string_view expected,
                                    std::string* code) {
  constexpr std::string_view kSuffix = "*TLV";
  const bool tlv =
      typed.size() >= kSuffix.size() && EqualNoCase(typed.substr(typed.size() - kSuffix.size()), kSuffix);
  *code = std::string(tlv ? typed.substr(0, typed.size() - kSuffix.size()) : typed);
  if (!tlv) return ServiceCodeVerdict::NoSuffix;
  if (!expected.empty() && !EqualNoCase(*code, expected)) return ServiceCodeVerdict::UnknownService;
  return ServiceCodeVerdict::Accepted;
}

std::optional<LoginMessage> ParseLoginMessage(std::string_view afterMark, size_t* fields) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : afterMark) {
    if (c == '!') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A closing '!' adds no empty field.
  if (!cur.empty()) parts.push_back(cur);
  *fields = parts.size();
  if (parts.size() < 7) return std::nullopt;
  const size_t n = parts.size();
  LoginMessage m;
  m.keyword = parts[0];
  m.account = parts[1];
  m.password = parts[2];
  m.modem = parts[3];
  // Four fields are fixed in front and two at the end. With 8 fields, parts 4 and 5 are joined by
  // '!'.
  for (size_t i = 4; i + 2 < n; ++i) m.init += (i > 4 ? "!" : "") + parts[i];
  m.machine = parts[n - 2];
  m.system = parts[n - 1];
  return m;
}

LoginVerdict CheckLogin(const std::vector<Account>& accounts, const LoginMessage& message) {
  bool keywordKnown = false;
  for (const Account& a : accounts) {
    if (!EqualNoCase(a.keyword, message.keyword)) continue;
    // Accounts may share a keyword, so a mismatch here does not end the search.
    keywordKnown = true;
    if (a.account == message.account && PasswordMatches(a.password, message.password))
      return LoginVerdict::Accepted;
  }
  return keywordKnown ? LoginVerdict::Refused : LoginVerdict::UnknownKeyword;
}

}  // namespace talvoret::service
