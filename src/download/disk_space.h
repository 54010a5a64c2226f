// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the disk holds and has room for, for the resume question.

#include <cstdint>
#include <string>

namespace talvoret::download {

// Bytes available to the user on the file system holding `directory`; -1
// when it cannot be queried.
int64_t FreeDiskSpace(const std::string& directory);

// Size of the file, 0 when it cannot be opened; sizes beyond 32 bits are
// capped.
uint32_t PartialFileSize(const std::string& path);

}  // namespace talvoret::download
