// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The service's answer to a file digest request (see protocol/file_digest.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "protocol/file_digest.h"
#include "service/catalogue.h"

namespace talvoret::service {

// The answer frame's bytes for the file, with the digest of its first
// `prefix` bytes' last block when they end inside one; block size chosen so
// that the answer fits in `capacity` bytes. Nothing when the content cannot
// be read whole.
std::optional<std::string> DigestAnswerFor(const Catalogue& catalogue, const CatalogueEntry& entry,
                                           uint32_t prefix, size_t capacity);

// The same answer (no local prefix) for a file sent whole from its first
// byte, made from the bytes as they are sent: the request that follows a
// download is answered at once instead of after reading the file again.
// The bytes are digested after their frames are written (CatchUp), while
// they travel, so that the answer to an acknowledgement is not later.
class SentFileDigest {
 public:
  // A file stream from `offset`: followed only when it starts at the file's
  // first byte.
  void Begin(const CatalogueEntry& entry, uint64_t offset, size_t capacity);
  // The stream's next bytes; `last` when they end the file.
  void Add(const uint8_t* bytes, size_t count, bool last);
  // Digests the bytes added since the last call.
  void CatchUp();
  // The stream stopped before its end, or read bytes that are no longer the
  // file's: no answer from it.
  void Abandon();
  // The answer for `entry` with no prefix inside the file, when the last
  // file sent whole was this one; nullptr otherwise.
  const std::string* AnswerFor(const CatalogueEntry& entry, uint32_t prefix);

 private:
  struct Sent {
    uint32_t id = 0;
    uint32_t size = 0;
    uint32_t date = 0;
  };
  static bool Same(const Sent& a, const CatalogueEntry& e) {
    return a.id == e.id && a.size == e.size && a.date == e.date;
  }
  std::unique_ptr<protocol::ContentDigester> digester_;
  std::string waiting_;  // added, not yet digested
  bool ends_ = false;    // waiting_ ends the file
  Sent sending_;
  Sent answered_;
  std::string answer_;  // for answered_, empty: none
};

}  // namespace talvoret::service
