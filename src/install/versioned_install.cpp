// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/versioned_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include "install/version_stamp.h"
#include "platform/files.h"

namespace talvoret::install {
namespace {

std::string WithSlash(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

bool Exists(const std::string& path) { return platform::RegularFileSize(path).has_value(); }

bool Writable(const std::string& directory) { return ::access(directory.c_str(), W_OK) == 0; }

}  // namespace

InstallLocation FindInstallLocation(const std::string& fileName, bool sharedFile,
                                    const std::string& applicationDirectory,
                                    const SharedPlaces& shared) {
  InstallLocation location;
  if (!sharedFile) {
    location.destinationDirectory = WithSlash(applicationDirectory);
    if (Exists(location.destinationDirectory + fileName)) {
      location.currentDirectory = location.destinationDirectory;
    }
    return location;
  }
  location.destinationDirectory = WithSlash(shared.userDirectory);
  std::vector<std::string> candidates{shared.userDirectory};
  candidates.insert(candidates.end(), shared.searchDirectories.begin(),
                    shared.searchDirectories.end());
  for (const std::string& candidate : candidates) {
    if (candidate.empty()) continue;
    const std::string directory = WithSlash(candidate);
    if (!Exists(directory + fileName)) continue;
    location.currentDirectory = directory;
    // A copy in a system directory stays where it is; ours goes to the
    // user's directory, which the desktop searches first.
    if (Writable(directory)) location.destinationDirectory = directory;
    break;
  }
  return location;
}

InstallResult InstallFile(const std::string& sourceDirectory, const std::string& fileName,
                          const InstallLocation& location) {
  // Only regular files of the set are copied: a link in it would install
  // whatever it points at.
  const std::string source = WithSlash(sourceDirectory) + fileName;
  std::string bytes;
  if (platform::IsSymbolicLink(source) ||
      platform::ReadWholeFile(source, &bytes) != platform::FileRead::Ok) {
    return InstallResult::SourceUnreadable;
  }
  // A destination directory that is a link would have the copy written
  // wherever it points.
  std::string directory = location.destinationDirectory;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (platform::IsSymbolicLink(directory)) return InstallResult::Failed;

  const std::string target = location.destinationDirectory + fileName;
  const auto incoming = FindEmbeddedVersion(bytes);
  const bool present = Exists(target);
  if (present) {
    if (!incoming) return InstallResult::KeptUserData;
    const auto installed = ReadEmbeddedVersion(target);
    if (installed && *incoming < *installed) return InstallResult::KeptNewer;
  }
  // The copy keeps the distribution file's permissions: programs stay
  // executable, a service directory stays private.
  struct stat info {};
  mode_t mode = 0644;
  if (::stat((WithSlash(sourceDirectory) + fileName).c_str(), &info) == 0) {
    mode = info.st_mode & 0777;
  }
  platform::ReplaceOptions options;
  options.newFileMode = mode;
  options.forceMode = true;
  if (!platform::ReplaceFile(target, bytes, options)) return InstallResult::Failed;
  return present ? InstallResult::Replaced : InstallResult::Installed;
}

}  // namespace talvoret::install
