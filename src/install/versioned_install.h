// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Installing one file of a distribution set, in place of the platform's
// version library: where the file goes (FindInstallLocation), and a copy that
// replaces an installed one only when that loses nothing (InstallFile).

#include <string>
#include <vector>

namespace talvoret::install {

// Where shared components go: the first directory is the user's own (the
// desktop's data directory), the others are searched for a copy that is
// already installed.
struct SharedPlaces {
  std::string userDirectory;
  std::vector<std::string> searchDirectories;
};

struct InstallLocation {
  std::string currentDirectory;      // where a copy is installed now ("" for none)
  std::string destinationDirectory;  // where the file goes, ending with "/"
};

// A file that is not shared goes to `applicationDirectory`. A shared one goes
// beside a copy already installed in a writable directory of `shared`, or
// else into its user directory.
InstallLocation FindInstallLocation(const std::string& fileName, bool sharedFile,
                                    const std::string& applicationDirectory,
                                    const SharedPlaces& shared);

enum class InstallResult {
  Installed,         // copied where there was no copy
  Replaced,          // copied over an older, equal or unversioned copy
  KeptNewer,         // the installed copy carries a newer version
  KeptUserData,      // a data file of the user's is already there
  SourceUnreadable,  // the distribution's file is missing or cannot be read
  Failed,            // the copy could not be written; the installed one is untouched
};

// Copies `sourceDirectory/fileName` into the location's destination. A file
// that carries a version replaces an installed copy when it is newer, equal,
// or the copy carries none. A file without a version is the user's data once
// installed (lists, banks) and is never written over. The copy is written to
// a temporary file in the destination directory and renamed over the old one,
// so that an interrupted installation never leaves a torn file.
InstallResult InstallFile(const std::string& sourceDirectory, const std::string& fileName,
                          const InstallLocation& location);

}  // namespace talvoret::install
