// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `talvoret-service passwd ACCOUNT`: writes a password hash for an account
// of the accounts file.

#include <string>

// Reads the new password (twice, without echo, from a terminal; one line
// from a pipe), hashes it and writes it into `accountsFile`. Returns the
// program's exit status, having said what happened.
int SetPasswordCommand(const std::string& accountsFile, const std::string& keyword,
                       const std::string& account);
