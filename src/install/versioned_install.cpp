#include "install/versioned_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "install/version_stamp.h"

namespace talvoret::install {
namespace {

std::string WithSlash(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool Writable(const std::string& directory) { return ::access(directory.c_str(), W_OK) == 0; }

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Temporary file beside the target, synced, renamed over it; the old file is
// untouched on any failure.
bool ReplaceFile(const std::string& directory, const std::string& target, const std::string& bytes,
                 mode_t mode) {
  std::string temporary = directory + ".talvoret-install-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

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
  std::string bytes;
  if (!ReadWholeFile(WithSlash(sourceDirectory) + fileName, &bytes)) {
    return InstallResult::SourceUnreadable;
  }

  const std::string target = location.destinationDirectory + fileName;
  const auto incoming = FindEmbeddedVersion(bytes);
  if (Exists(target)) {
    if (!incoming) return InstallResult::KeptUserData;
    const auto installed = ReadEmbeddedVersion(target);
    if (installed && *incoming < *installed) return InstallResult::KeptNewer;
  }
  struct stat info {};
  mode_t mode = 0644;
  if (::stat((WithSlash(sourceDirectory) + fileName).c_str(), &info) == 0 &&
      (info.st_mode & S_IXUSR) != 0) {
    mode = 0755;
  }
  return ReplaceFile(location.destinationDirectory, target, bytes, mode) ? InstallResult::Installed
                                                                         : InstallResult::Failed;
}

}  // namespace talvoret::install
