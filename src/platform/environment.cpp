// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace talvoret::platform {
namespace {

bool Absolute(const char* value) { return value != nullptr && value[0] == '/'; }

// "/home/u//" becomes "/home/u"; the root "/" stays, and an empty path stays empty.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string BaseDirectory(const char* value, const std::string& home, const char* fallback) {
  if (Absolute(value)) return WithoutTrailingSlash(value);
  if (home.empty()) return {};
  // A home of "/" is dropped before joining, which gives "/.config" and not "//.config".
  return (home == "/" ? std::string() : home) + "/" + fallback;
}

std::string WorkingDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    // ERANGE means that the path did not fit: the buffer doubles (256, 512, ...) and the call is
    // repeated. Other errors give an empty path.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string AccountHome() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  // Holds the strings that `entry` points to, so pw_dir has to be copied into the result before
  // this buffer goes.
  std::vector<char> scratch(16384);
  // getpwuid_r also returns 0 when the user has no entry; only `found` tells.
  if (::getpwuid_r(::getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 &&
      found != nullptr && Absolute(found->pw_dir)) {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

Environment Environment::FromVariables(const Lookup& variables, std::string workingDirectory,
                                       std::string accountHome) {
  Environment environment;
  environment.workingDirectory = std::move(workingDirectory);
  const char* home = variables("HOME");
  // Set before the base directories, which are built from it. A relative HOME counts as unset.
  environment.home = WithoutTrailingSlash(Absolute(home) ? std::string(home) : accountHome);
  environment.configHome = BaseDirectory(variables("XDG_CONFIG_HOME"), environment.home, ".config");
  environment.dataHome =
      BaseDirectory(variables("XDG_DATA_HOME"), environment.home, ".local/share");
  if (const char* dirs = variables("XDG_DATA_DIRS")) environment.dataDirs = dirs;
  if (const char* settings = variables("TALVORET_INI")) environment.settingsFile = settings;
  return environment;
}

Environment Environment::FromProcess() {
  // The account is looked up only when HOME does not tell.
  const char* home = std::getenv("HOME");
  // The account's home is passed empty when HOME is absolute, since FromVariables would not use
  // it.
  return FromVariables([](const char* name) { return std::getenv(name); }, WorkingDirectory(),
                       Absolute(home) ? std::string() : AccountHome());
}

}  // namespace talvoret::platform
