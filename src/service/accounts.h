// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The service's accounts file: "KEYWORD:account:password" per line, the
// password being the rest of the line, either in clear (for tests and a
// service on this machine alone) or as a libsodium password hash
// ("$argon2id$...", written by `talvoret-service passwd`).

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "service/config.h"

namespace talvoret::service {

// Appends the accounts of `in`; false with `error` naming the bad line.
bool ParseAccounts(std::istream& in, std::vector<Account>* accounts, std::string* error);

// The password field holds a hash, not the password itself.
bool IsPasswordHash(std::string_view field);
// Whether `password` is the one `field` holds (in clear or hashed).
bool PasswordMatches(std::string_view field, std::string_view password);
// A hash of `password` for the accounts file, with libsodium's interactive
// limits (about a tenth of a second and 64 MiB to check); "" on failure.
std::string HashPassword(std::string_view password);

// Sets the password field of KEYWORD:account in the accounts file `path`
// to `field` (adding the line when the account is not there; `keyword`
// empty: the account's keyword, which must then exist), keeping every other
// line as it was. The file is replaced whole, readable by its owner only.
bool SetAccountPassword(const std::string& path, const std::string& keyword,
                        const std::string& account, const std::string& field,
                        std::string* error);

}  // namespace talvoret::service
