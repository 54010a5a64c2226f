// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/normalize_directory.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/files.h"

namespace talvoret::shell {
namespace {

std::string Join(const std::string& base, const std::string& rest) {
  if (!base.empty() && base.back() == '/') return base + rest;
  return base + "/" + rest;
}

// Creating a scratch file is what tells a usable directory.
bool ProbeDirectory(const std::string& directoryWithSlash) {
  return platform::CanCreateFileIn(directoryWithSlash, "TMP");
}

}  // namespace

PathContext PathContext::From(const platform::Environment& environment) {
  PathContext context;
  context.currentDirectory =
      environment.workingDirectory.empty() ? "/" : environment.workingDirectory;
  context.homeDirectory = environment.home.empty() ? "/" : environment.home;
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
      if (!platform::MakeDirectory(level)) {
        // An existing directory that we may not write into still is a level.
        if (!(errno == EEXIST && platform::IsDirectory(level))) {
          directory.resize(reached + 1);
          return;
        }
      }
    }
    reached = slash;
  }
}

}  // namespace talvoret::shell
