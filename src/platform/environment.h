// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a program takes from its process: the working directory, the home
// directory and the per-user base directories. Each program's entry reads
// them once (FromProcess) and hands them down; nothing else reads the
// process's environment, so that a test states the one it runs in.

#include <functional>
#include <string>

namespace talvoret::platform {

struct Environment {
  // Absolute; empty when unknown.
  std::string workingDirectory;
  // HOME when absolute, else the home of the user's account; empty when
  // neither is known.
  std::string home;
  // $XDG_CONFIG_HOME and $XDG_DATA_HOME when absolute (relative values are
  // invalid by the base-directory rules), else under the home; empty when
  // the home is unknown. No trailing slash.
  std::string configHome;
  std::string dataHome;
  // $XDG_DATA_DIRS as set (the system's data directories, ':' between);
  // empty when unset.
  std::string dataDirs;
  // $TALVORET_INI: the settings file chosen by the user; empty when unset.
  std::string settingsFile;

  // A variable's value, or null when it is not set.
  using Lookup = std::function<const char*(const char*)>;
  static Environment FromVariables(const Lookup& variables, std::string workingDirectory,
                                   std::string accountHome);
  // The running process's: read at a program's entry only.
  static Environment FromProcess();
};

}  // namespace talvoret::platform
