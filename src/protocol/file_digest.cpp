// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/file_digest.h"

#include <algorithm>
#include <cstring>

#include "protocol/packed_int.h"

namespace talvoret::protocol {
namespace {

// Computes, packs and unpacks digest answers. ContentDigester feeds its input to a whole-content
// hash, a per-block hash and, for a prefix ending inside a block, a tail hash; Finish gathers the
// results in one DigestAnswer. EncodeDigestAnswer and DecodeDigestAnswer walk the same layout:
// marker, four packed integers, whole digest, block digests, optional tail, closing digest.
// DigestBlockSizeFor prices that layout through DigestAnswerLength, so a layout change has to
// reach all four functions.
void AppendPacked(std::string& out, uint32_t value) {
  uint8_t buffer[kMaxPackedIntLength + 1];
  const int n = EncodePackedInt(buffer, value);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

template <size_t N>
void AppendBytes(std::string& out, const std::array<uint8_t, N>& bytes) {
  out.append(reinterpret_cast<const char*>(bytes.data()), N);
}

size_t PackedLength(uint32_t value) {
  uint8_t buffer[kMaxPackedIntLength + 1];
  return static_cast<size_t>(EncodePackedInt(buffer, value));
}

// Rounds up: 65537 bytes in blocks of 65536 make 2, and an empty file makes 0. The sum is 64-bit
// because a size near 2^32 would wrap. `blockSize` must not be 0.
uint64_t BlockCount(uint32_t size, uint32_t blockSize) {
  return (static_cast<uint64_t>(size) + blockSize - 1) / blockSize;
}

BlockDigest CheckOf(const std::string& bytes) {
  return ShortDigest(
      platform::ContentHash::Of(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

BlockDigest ShortDigest(const platform::ContentHash::Digest& digest) {
  BlockDigest out{};
  std::copy_n(digest.begin(), out.size(), out.begin());
  return out;
}

std::string EncodeDigestAnswer(const DigestAnswer& answer) {
  std::string out(1, static_cast<char>(kDigestAnswerMarker));
  AppendPacked(out, answer.fileId);
  AppendPacked(out, answer.size);
  AppendPacked(out, answer.blockSize);
  AppendPacked(out, answer.prefixLength);
  AppendBytes(out, answer.whole);
  for (const BlockDigest& block : answer.blocks) AppendBytes(out, block);
  if (answer.prefixLength != 0) AppendBytes(out, answer.prefixTail);
  // The check covers everything before it, marker included, so it has to be appended last.
  AppendBytes(out, CheckOf(out));
  return out;
}

std::optional<DigestAnswer> DecodeDigestAnswer(const uint8_t* bytes, size_t length) {
  // The minimum length also keeps the subtraction below from wrapping.
  if (length < 1 + kAnswerCheckBytes || bytes[0] != kDigestAnswerMarker) return std::nullopt;
  const size_t body = length - kAnswerCheckBytes;
  // The closing digest first: nothing of a damaged answer is believed.
  BlockDigest check{};
  std::memcpy(check.data(), bytes + body, check.size());
  if (ShortDigest(platform::ContentHash::Of(bytes, body)) != check) return std::nullopt;

  DigestAnswer answer;
  size_t p = 1;
  for (uint32_t* field :
       {&answer.fileId, &answer.size, &answer.blockSize, &answer.prefixLength}) {
    const int n = DecodePackedIntBounded(bytes + p, body - p, field);
    if (n == 0) return std::nullopt;
    p += static_cast<size_t>(n);
  }
  // BlockCount divides by this value.
  if (answer.blockSize == 0) return std::nullopt;
  const uint64_t blocks = BlockCount(answer.size, answer.blockSize);
  const size_t tail = answer.prefixLength != 0 ? kBlockDigestBytes : 0;
  // An exact match rejects leftover bytes and bounds the resize and copies below by what was
  // really received.
  if (body - p != kFileDigestBytes + blocks * kBlockDigestBytes + tail) return std::nullopt;
  std::memcpy(answer.whole.data(), bytes + p, kFileDigestBytes);
  p += kFileDigestBytes;
  answer.blocks.resize(blocks);
  for (BlockDigest& block : answer.blocks) {
    std::memcpy(block.data(), bytes + p, kBlockDigestBytes);
    p += kBlockDigestBytes;
  }
  if (tail != 0) std::memcpy(answer.prefixTail.data(), bytes + p, kBlockDigestBytes);
  return answer;
}

size_t DigestAnswerLength(uint32_t size, uint32_t blockSize, bool withPrefixTail) {
  // The id and prefix length at their longest.
  return 1 + 2 * kMaxPackedIntLength + PackedLength(size) + PackedLength(blockSize) +
         kFileDigestBytes + BlockCount(size, blockSize) * kBlockDigestBytes +
         (withPrefixTail ? kBlockDigestBytes : 0) + kAnswerCheckBytes;
}

uint32_t DigestBlockSizeFor(uint32_t size, bool withPrefixTail, size_t capacity) {
  uint32_t blockSize = kMinDigestBlockSize;
  // Doubling stops at 2^31, since one more shift would wrap to 0.
  while (blockSize < (1u << 31) && DigestAnswerLength(size, blockSize, withPrefixTail) > capacity)
    blockSize <<= 1;
  return blockSize;
}

// A block size of 0 would break the remainder here and stall Update. `prefixLength_` is computed
// from `blockSize_`, so it must stay declared after it.
ContentDigester::ContentDigester(uint32_t blockSize, uint32_t prefixLength)
    : blockSize_(blockSize == 0 ? kMinDigestBlockSize : blockSize),
      prefixLength_(prefixLength % blockSize_ == 0 ? 0 : prefixLength) {
  answer_.blockSize = blockSize_;
  answer_.prefixLength = prefixLength_;
}

void ContentDigester::Update(const uint8_t* bytes, size_t length) {
  whole_.Update(bytes, length);
  while (length > 0) {
    // No piece crosses a block end or the prefix's end. With blocks of 65536 and a prefix of
    // 100000, 131072 bytes go in as 65536, 34464 and 31072; only the second also feeds the tail.
    size_t n = std::min<uint64_t>(length, blockSize_ - inBlock_);
    // The prefix's last block is also hashed up to the prefix's end alone.
    if (prefixLength_ != 0 && total_ < prefixLength_ &&
        total_ >= prefixLength_ - prefixLength_ % blockSize_) {
      n = std::min<uint64_t>(n, prefixLength_ - total_);
      tail_.Update(bytes, n);
      if (total_ + n == prefixLength_) answer_.prefixTail = ShortDigest(tail_.Finish());
    }
    block_.Update(bytes, n);
    bytes += n;
    length -= n;
    total_ += n;
    inBlock_ += n;
    if (inBlock_ == blockSize_) EndBlock();
  }
}

void ContentDigester::EndBlock() {
  answer_.blocks.push_back(ShortDigest(block_.Finish()));
  inBlock_ = 0;
}

DigestAnswer ContentDigester::Finish(uint32_t fileId) {
  // Closes a partial last block. Content ending on a block boundary, or empty, adds none, which
  // keeps the number of blocks equal to BlockCount.
  if (inBlock_ != 0) EndBlock();
  // A prefix the content did not reach has no digest of its own.
  if (total_ < prefixLength_) answer_.prefixLength = 0;
  answer_.fileId = fileId;
  answer_.size = static_cast<uint32_t>(total_);
  answer_.whole = whole_.Finish();
  DigestAnswer done = std::move(answer_);
  // The move leaves the old vector unspecified, so a fresh answer replaces it.
  answer_ = DigestAnswer{};
  answer_.blockSize = blockSize_;
  return done;
}

}  // namespace talvoret::protocol
