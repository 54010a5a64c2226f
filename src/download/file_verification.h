// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A received file's bytes against the service's file digest answer: how far
// from the start they match, whether the whole file is the service's.

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/file_digest.h"

namespace talvoret::download {

struct LocalMatch {
  // Bytes from the start known to be the service's: the start of the first
  // block that differs, or the length compared when none does.
  int64_t matching = 0;
  // The file is the service's, byte for byte: its length and the whole-file
  // digest (the blocks are compared only when that digest fails, to find
  // the first that differs).
  bool whole = false;
};

// Compares the first `length` bytes of the file at `path` (all of it when
// `length` is negative) with the answer. A last partial block compares with
// the file's last block when it ends where the service's file does, with
// the prefix digest when it ends at the answer's prefix length, and fails
// otherwise. Nothing when the file cannot be read.
std::optional<LocalMatch> CompareWithDigests(const std::string& path, int64_t length,
                                             const protocol::DigestAnswer& answer);

}  // namespace talvoret::download
