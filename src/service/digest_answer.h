// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The service's answer to a file digest request (see protocol/file_digest.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "service/catalogue.h"

namespace talvoret::service {

// The answer frame's bytes for the file, with the digest of its first
// `prefix` bytes' last block when they end inside one; block size chosen so
// that the answer fits in `capacity` bytes. Nothing when the content cannot
// be read whole.
std::optional<std::string> DigestAnswerFor(const Catalogue& catalogue, const CatalogueEntry& entry,
                                           uint32_t prefix, size_t capacity);

}  // namespace talvoret::service
