// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where received files land: the reception directory, the name each file of
// a request is received under, what the disk already holds of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/browse_rows.h"
#include "shell/settings.h"

namespace talvoret::download {

// The reception path of a file name; nothing (and why in `error`) when the
// name is refused.
std::optional<std::string> LandingPath(const shell::Settings& settings, std::string_view fileName,
                                       std::string* error = nullptr);

// The folder a received self-extracting archive was unpacked into, when
// there is one.
std::optional<std::string> UnpackedFolder(const shell::Settings& settings,
                                          const bank::FolderRow& row);

// Creates the reception directory when needed and checks that a file can be
// created in it; otherwise false with the path and the reason in `error`.
bool PrepareReceptionDirectory(const shell::Settings& settings, std::string* error);

struct PlannedFile {
  bank::FolderRow row;
  // The catalogue name, or NAME~N.EXT when an earlier file of the same
  // request has that name.
  std::string fileName;
};

// One file per entry (an entry asked twice is received once); two entries
// of the same name (from two folders) get distinct names: the later one
// NAME~N.EXT, with N from 1 and the name cut so that it stays 8 characters,
// as short names are made.
std::vector<PlannedFile> PlanReception(const std::vector<bank::FolderRow>& rows);

enum class LocalCopy {
  None,      // nothing, or an empty file
  Partial,   // smaller than the service's file: it can be resumed
  Complete,  // the size of the service's file
  Larger,    // larger than the service's file: not a part of it
};

LocalCopy CompareLocalCopy(const std::string& path, int32_t serverSize, int64_t* localSize);

}  // namespace talvoret::download
