// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Directory settings (bank and reception directories) are kept as absolute
// paths ending in "/", and the directory is made to exist on the way.

#include <string>

#include "platform/environment.h"

namespace talvoret::shell {

// Where relative paths and "~/" resolve.
struct PathContext {
  std::string currentDirectory;  // absolute
  std::string homeDirectory;     // absolute
  // The program's working directory and the user's home directory ("/" for
  // either when unknown).
  static PathContext From(const platform::Environment& environment);
};

// Makes `directory` absolute ("" is the root, a leading "~/" the home
// directory, anything else not starting with "/" is under the current
// directory), ends it with "/", and creates the missing levels from the top.
// When a level cannot be created, `directory` becomes the deepest level that
// exists. No message is shown.
void NormalizeDirectory(std::string& directory, const PathContext& context);

}  // namespace talvoret::shell
