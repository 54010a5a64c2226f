#include "shell/normalize_directory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace talvoret::shell {
namespace {

std::string Join(const std::string& base, const std::string& rest) {
  if (!base.empty() && base.back() == '/') return base + rest;
  return base + "/" + rest;
}

// Creating a scratch file is what tells a usable directory. The file is made
// exclusively, so a user's own file of that name is never touched; finding
// one still proves that the directory exists.
bool ProbeDirectory(const std::string& directoryWithSlash) {
  std::string probe = directoryWithSlash + "TMP";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
  }
  return errno == EEXIST;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

PathContext PathContext::FromProcess() {
  PathContext context;
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      context.currentDirectory = buffer.data();
      break;
    }
    if (errno != ERANGE) {
      context.currentDirectory = "/";
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    context.homeDirectory = home;
  } else {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> scratch(16384);
    if (::getpwuid_r(::getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
      context.homeDirectory = found->pw_dir;
    } else {
      context.homeDirectory = "/";
    }
  }
  return context;
}

void NormalizeDirectory(std::string& directory, const PathContext& context) {
  if (directory == "~") {
    directory = context.homeDirectory;
  } else if (directory.rfind("~/", 0) == 0) {
    directory = Join(context.homeDirectory, directory.substr(2));
  } else if (!directory.empty() && directory.front() != '/') {
    directory = Join(context.currentDirectory, directory);
  }
  if (directory.empty() || directory.back() != '/') directory += '/';

  if (ProbeDirectory(directory)) return;

  size_t reached = 0;  // the slash ending the deepest level known to exist
  for (size_t slash = directory.find('/', 1); slash != std::string::npos;
       slash = directory.find('/', slash + 1)) {
    std::string level = directory.substr(0, slash);
    if (!ProbeDirectory(level + "/")) {
      if (::mkdir(level.c_str(), 0777) != 0) {
        // An existing directory that we may not write into still is a level.
        if (!(errno == EEXIST && IsDirectory(level))) {
          directory.resize(reached + 1);
          return;
        }
      }
    }
    reached = slash;
  }
}

}  // namespace talvoret::shell
