// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/digest_answer.h"

#include <algorithm>
#include <vector>

#include "protocol/file_digest.h"

namespace talvoret::service {

// Builds the digest answer for a file either by reading its whole content from the catalogue or
// from the bytes of a stream as they are sent. For a stream, Begin sets up the digester, Add
// queues bytes and CatchUp digests them, encoding the answer once the last piece is in. AnswerFor
// then returns that answer if it matches the entry.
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
    // A 150000-byte file is read as 65536, 65536 and 18928 bytes when reads are full.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - offset));
    const int64_t got = reader->Read(offset, buffer.data(), want);
    // Content that ends before entry.size fails here too, so no digest covers fewer bytes than
    // announced.
    if (got <= 0) return std::nullopt;
    digester.Update(buffer.data(), static_cast<size_t>(got));
    offset += static_cast<uint64_t>(got);
  }
  return protocol::EncodeDigestAnswer(digester.Finish(entry.id));
}

void SentFileDigest::Begin(const CatalogueEntry& entry, uint64_t offset, size_t capacity) {
  Abandon();
  answer_.clear();
  // A stream starting past byte 0 lacks the earlier bytes; with no digester, Add and CatchUp do
  // nothing.
  if (offset != 0 || entry.size == 0) return;
  sending_ = Sent{entry.id, entry.size, entry.date};
  digester_ = std::make_unique<protocol::ContentDigester>(
      protocol::DigestBlockSizeFor(entry.size, false, capacity));
}

void SentFileDigest::Add(const uint8_t* bytes, size_t count, bool last) {
  if (!digester_) return;
  // Bytes are only copied here; the digesting waits for CatchUp.
  waiting_.append(reinterpret_cast<const char*>(bytes), count);
  ends_ = last;
}

void SentFileDigest::CatchUp() {
  if (!digester_) return;
  digester_->Update(reinterpret_cast<const uint8_t*>(waiting_.data()), waiting_.size());
  waiting_.clear();
  if (!ends_) return;
  answer_ = protocol::EncodeDigestAnswer(digester_->Finish(sending_.id));
  answered_ = sending_;
  digester_.reset();
  ends_ = false;
}

void SentFileDigest::Abandon() {
  digester_.reset();
  waiting_.clear();
  ends_ = false;
}

const std::string* SentFileDigest::AnswerFor(const CatalogueEntry& entry, uint32_t prefix) {
  CatchUp();
  const bool inside = prefix > 0 && prefix < entry.size;
  // answered_ outlives Begin, so the empty check keeps an earlier file from matching. The returned
  // pointer refers to answer_, which the next Begin clears.
  if (inside || answer_.empty() || !Same(answered_, entry)) return nullptr;
  return &answer_;
}

}  // namespace talvoret::service
