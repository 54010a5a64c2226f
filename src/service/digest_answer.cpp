// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/digest_answer.h"

#include <algorithm>
#include <vector>

#include "protocol/file_digest.h"

namespace talvoret::service {

std::optional<std::string> DigestAnswerFor(const Catalogue& catalogue, const CatalogueEntry& entry,
                                           uint32_t prefix, size_t capacity) {
  const uint32_t size = entry.size;
  // A prefix on a block boundary, or not inside the file, needs no digest
  // of its own.
  const bool inside = prefix > 0 && prefix < size;
  const uint32_t blockSize = protocol::DigestBlockSizeFor(size, inside, capacity);
  protocol::ContentDigester digester(blockSize, inside ? prefix : 0);
  std::unique_ptr<ContentReader> reader = catalogue.OpenContent(entry);
  if (!reader) return std::nullopt;
  std::vector<uint8_t> buffer(64 * 1024);
  for (uint64_t offset = 0; offset < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - offset));
    const int64_t got = reader->Read(offset, buffer.data(), want);
    if (got <= 0) return std::nullopt;
    digester.Update(buffer.data(), static_cast<size_t>(got));
    offset += static_cast<uint64_t>(got);
  }
  return protocol::EncodeDigestAnswer(digester.Finish(entry.id));
}

}  // namespace talvoret::service
