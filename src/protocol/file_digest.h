// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file digest, an extension of our own between talvoret-service and our
// clients: a service that offers it sets bit 7 of the identification flags;
// the client asks with request operation 28 (argument: file id, prefix
// length) and the service answers with one identification-kind frame whose
// byte 0 is 0x01, which a client that does not know the extension ignores.
// The answer carries the file's size, a BLAKE2b digest of each block and of
// the whole file, and optionally of the bytes of a local prefix's last
// block; a digest of the answer itself closes it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/content_hash.h"

namespace talvoret::protocol {

// Bit of the identification message's flags byte.
inline constexpr uint8_t kIdentificationOffersDigest = 0x80;
// Byte 0 of the answer frame (flags 0x30 | slot).
inline constexpr uint8_t kDigestAnswerMarker = 0x01;
// The expected kind of the receive that waits for the answer: no opening
// frame carries it, so no stream opens.
inline constexpr int kDigestAnswerKind = 2;

inline constexpr uint32_t kMinDigestBlockSize = 64 * 1024;
inline constexpr size_t kBlockDigestBytes = 8;
inline constexpr size_t kFileDigestBytes = 16;
inline constexpr size_t kAnswerCheckBytes = 8;

using BlockDigest = std::array<uint8_t, kBlockDigestBytes>;
using FileDigest = std::array<uint8_t, kFileDigestBytes>;

struct DigestAnswer {
  uint32_t fileId = 0;
  uint32_t size = 0;
  uint32_t blockSize = kMinDigestBlockSize;
  // The prefix whose last, partial block has its own digest; 0: none.
  uint32_t prefixLength = 0;
  FileDigest whole{};
  std::vector<BlockDigest> blocks;  // ceil(size / blockSize) of them
  BlockDigest prefixTail{};         // [prefixLength rounded down to a block, prefixLength)
  friend bool operator==(const DigestAnswer&, const DigestAnswer&) = default;
};

// The frame's bytes from byte 0 on.
std::string EncodeDigestAnswer(const DigestAnswer& answer);
// The bytes of an answer frame (byte 0 included); nullopt unless they hold
// one whole answer whose closing digest holds.
std::optional<DigestAnswer> DecodeDigestAnswer(const uint8_t* bytes, size_t length);

// Bytes of the answer for a file of `size` with blocks of `blockSize`.
size_t DigestAnswerLength(uint32_t size, uint32_t blockSize, bool withPrefixTail);
// The smallest block size (a power of two from kMinDigestBlockSize) whose
// answer fits in `capacity` bytes.
uint32_t DigestBlockSizeFor(uint32_t size, bool withPrefixTail, size_t capacity);

// The digests of bytes given in order, block by block: the service's
// answer, and the client's reading of its own file.
class ContentDigester {
 public:
  // `prefixLength`: the length whose last partial block gets its own digest
  // (0, or a multiple of the block size, for none).
  ContentDigester(uint32_t blockSize, uint32_t prefixLength = 0);
  void Update(const uint8_t* bytes, size_t length);
  // Everything given so far is the file (or the prefix): the answer for it,
  // a last partial block included.
  DigestAnswer Finish(uint32_t fileId);

 private:
  void EndBlock();

  uint32_t blockSize_;
  uint32_t prefixLength_;
  uint64_t total_ = 0;
  uint64_t inBlock_ = 0;
  platform::ContentHash block_;
  platform::ContentHash whole_;
  platform::ContentHash tail_;
  DigestAnswer answer_;
};

BlockDigest ShortDigest(const platform::ContentHash::Digest& digest);

}  // namespace talvoret::protocol
