// SPDX-License-Identifier: GPL-3.0-or-later
#include "passwd.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>

#include "service/accounts.h"

namespace svc = talvoret::service;

namespace {

// One line of standard input; on a terminal, prompted on standard error and
// not echoed. Nothing when the input ended first.
std::optional<std::string> ReadPasswordLine(const std::string& prompt) {
  // Holds the terminal settings as found, so that the line below the read can put them back.
  termios saved{};
  // Both calls must succeed before the terminal is touched. For a pipe or a file, the prompt and
  // the mode changes are skipped.
  const bool terminal = ::isatty(0) && ::tcgetattr(0, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // With ECHO off, ECHONL still shows the newline of the Enter key, so later output starts on a
    // line of its own.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(0, TCSAFLUSH, &quiet);
    std::cerr << prompt << std::flush;
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  // The result of the read is kept in `got` first, so the echo comes back whether a line was read
  // or the input ended.
  if (terminal) ::tcsetattr(0, TCSAFLUSH, &saved);
  if (!got) return std::nullopt;
  // Input with CR LF line ends would otherwise leave a carriage return in the password and so in
  // its hash.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

// Returns 2 for unusable arguments, 1 when the password, its hash or the writing fails, and 0 on
// success. SetAccountPassword comes last, so each earlier return happens before it is called.
int SetPasswordCommand(const std::string& accountsFile, const std::string& keyword,
                       const std::string& account) {
  if (accountsFile.empty()) {
    std::cerr << "talvoret-service: passwd needs --accounts FILE\n";
    return 2;
  }
  if (account.empty() || account.find(':') != std::string::npos ||
      keyword.find(':') != std::string::npos) {
    std::cerr << "talvoret-service: an account or keyword cannot be empty or hold ':'\n";
    return 2;
  }
  const std::optional<std::string> password = ReadPasswordLine("New password for " + account + ": ");
  // Ended input and an empty line are treated alike.
  if (!password || password->empty()) {
    std::cerr << "talvoret-service: no password given; " << accountsFile << " is unchanged\n";
    return 1;
  }
  // Only a terminal is asked twice, since its user could not see a typing slip; piped input gives
  // a single line.
  if (::isatty(0)) {
    const std::optional<std::string> again = ReadPasswordLine("Again: ");
    if (!again || *again != *password) {
      std::cerr << "talvoret-service: the two passwords differ; " << accountsFile
                << " is unchanged\n";
      return 1;
    }
  }
  const std::string hash = svc::HashPassword(*password);
  // An empty hash is the failure signal, and stopping here keeps it from being stored for the
  // account.
  if (hash.empty()) {
    std::cerr << "talvoret-service: cannot hash the password (out of memory?)\n";
    return 1;
  }
  std::string error;
  if (!svc::SetAccountPassword(accountsFile, keyword, account, hash, &error)) {
    std::cerr << "talvoret-service: " << error << "\n";
    return 1;
  }
  std::cout << "Password of " << account << " set in " << accountsFile << " (hashed)\n";
  return 0;
}
