// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Unpacking of received archives, self-extracting ones included, without
// ever running them. The archive is read with libarchive; entries land only
// below the extraction directory.

#include <cstdint>
#include <string>
#include <vector>

namespace talvoret::platform {

enum class ExtractStatus {
  Ok,
  NotAnArchive,  // no format that we read recognised the file
  Refused,       // an entry would leave the directory or is a link/device
  Failed,        // read or write error, or a limit was reached
};

struct ExtractLimits {
  // Guards against archives that expand to fill the disk.
  uint64_t maxTotalBytes = uint64_t{4} << 30;
  uint32_t maxEntries = 65536;
};

struct ExtractResult {
  ExtractStatus status = ExtractStatus::Failed;
  std::string error;                 // empty on success
  std::vector<std::string> entries;  // paths written, relative, UTF-8
  // The archive holds more than maxTotalBytes (announced or written).
  bool tooLarge = false;
  bool ok() const { return status == ExtractStatus::Ok; }
};

// Unpacks `archivePath` into the existing `directory`, by paths under it: the
// process's working directory is neither used nor changed. The whole archive
// is checked before anything is written, so a refused archive writes
// nothing. Names without a Unicode flag are taken as code page 437 and
// written as UTF-8.
ExtractResult ExtractArchive(const std::string& archivePath, const std::string& directory,
                             const ExtractLimits& limits = {});

}  // namespace talvoret::platform
