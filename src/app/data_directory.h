// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which directory holds the lists (TALVORET.SRV, TALVORET.MOD) and the
// relative bank and reception directories. A program started from a
// terminal in a directory of its own data uses that directory; one started
// from the desktop menu starts in the user's home, which holds none, and
// uses the user's data directory instead, seeded on first use with the
// lists and sample bank an installation ships.

#include <string>

#include "platform/environment.h"

namespace talvoret::app {

struct DataDirectoryPlaces {
  std::string explicitDirectory;  // given on the command line (-C); "" when not
  std::string currentDirectory;   // absolute
  std::string userDirectory;      // $XDG_DATA_HOME/talvoret, or ~/.local/share/talvoret
  std::string sharedDirectory;    // PREFIX/share/talvoret; "" when not installed
};

// $XDG_DATA_HOME/talvoret when the variable holds an absolute path, else
// HOME/.local/share/talvoret; "" without either.
std::string UserDataDirectory(const char* xdgDataHome, const std::string& home);

// PREFIX/share/talvoret for a program installed as PREFIX/bin/NAME, when
// that directory exists; "" otherwise (a program run from its build tree).
std::string SharedDataDirectory(const std::string& executablePath);

// The explicit directory as given (made absolute against the current
// directory); else the current directory when it holds a service directory
// or a modem list; else the user's data directory, created and seeded from
// the shared one. The current directory when no user directory is known.
std::string ChooseDataDirectory(const DataDirectoryPlaces& places);

// Copies the lists and the sample bank of `shared` into `directory`; a file
// that is already there is never written over.
void SeedDataDirectory(const std::string& directory, const std::string& shared);

// The data directory of a program, for every front end alike: `explicitDirectory`
// (-C, relative to the working directory; "" when not given), the working
// directory, the user's data directory of `environment`, and the shared
// directory of an installation that has `executablePath`.
std::string DataDirectoryFor(const platform::Environment& environment,
                             const std::string& explicitDirectory,
                             const std::string& executablePath);

}  // namespace talvoret::app
