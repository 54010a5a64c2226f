// SPDX-License-Identifier: GPL-3.0-or-later
// The file digest answer: its layout both ways, its own check, the block
// size that makes it fit one frame, and the digests of content given piece
// by piece.

#include "protocol/file_digest.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace talvoret::protocol {
namespace {

// Builds repeatable pseudo-random content, digests it piece by piece and compares the answer with
// digests taken directly over the same byte ranges. Answers are then encoded and decoded again,
// intact and damaged, to show that only an exact copy is accepted. The last test checks how the
// block size is picked from file size and frame capacity. Equal size and seed give equal content,
// which lets a test rebuild it.
std::string Content(size_t size, uint64_t seed = 1) {
  std::mt19937_64 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// The default piece of 1,000 does not divide 65,536, so updates straddle block borders. A piece of
// 0 would never advance the loop; empty content goes straight to Finish.
DigestAnswer DigestsOf(const std::string& content, uint32_t blockSize, uint32_t prefix = 0,
                       size_t piece = 1000) {
  ContentDigester digester(blockSize, prefix);
  for (size_t at = 0; at < content.size(); at += piece) {
    const size_t n = std::min(piece, content.size() - at);
    digester.Update(reinterpret_cast<const uint8_t*>(content.data() + at), n);
  }
  return digester.Finish(42);
}

std::optional<DigestAnswer> Decode(const std::string& bytes) {
  return DecodeDigestAnswer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

BlockDigest DigestOfBytes(const std::string& bytes) {
  return ShortDigest(
      platform::ContentHash::Of(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

TEST(FileDigest, BlocksAndTheWholeFileDoNotDependOnHowTheContentIsCut) {
  const std::string content = Content(200'000);
  const DigestAnswer oneGo = DigestsOf(content, kMinDigestBlockSize, 0, content.size());
  // One byte at a time, pieces just filling a block and pieces larger than a block each meet the
  // block border differently.
  for (size_t piece : {1u, 7u, 4096u, 65536u, 70000u}) {
    EXPECT_EQ(DigestsOf(content, kMinDigestBlockSize, 0, piece), oneGo) << piece;
  }
  ASSERT_EQ(oneGo.blocks.size(), 4u);  // 3 whole blocks and 3,392 bytes
  EXPECT_EQ(oneGo.blocks[1], DigestOfBytes(content.substr(65536, 65536)));
  EXPECT_EQ(oneGo.blocks[3], DigestOfBytes(content.substr(3 * 65536)));
  EXPECT_EQ(oneGo.size, 200'000u);
  EXPECT_EQ(oneGo.fileId, 42u);
}

TEST(FileDigest, APrefixEndingInsideABlockHasTheDigestOfThatBlocksStart) {
  const std::string content = Content(150'000);
  struct Case {
    uint32_t prefix;
    uint32_t expectedLength;  // 0: no prefix digest
  };
  // With 65,536-byte blocks, 100,000 ends 34,464 bytes into the second block. 65,536 ends on a
  // border and 200,000 lies past the content, so neither leaves a tail to digest.
  for (const Case& c : {Case{100'000, 100'000}, Case{65536, 0}, Case{0, 0}, Case{5, 5},
                        Case{200'000, 0}}) {
    const DigestAnswer answer = DigestsOf(content, kMinDigestBlockSize, c.prefix, 333);
    EXPECT_EQ(answer.prefixLength, c.expectedLength) << c.prefix;
    if (c.expectedLength != 0) {
      const uint32_t start = c.prefix - c.prefix % kMinDigestBlockSize;
      EXPECT_EQ(answer.prefixTail, DigestOfBytes(content.substr(start, c.prefix - start)));
    }
    // The blocks are those of the whole file all the same.
    EXPECT_EQ(answer.blocks, DigestsOf(content, kMinDigestBlockSize).blocks);
  }
}

TEST(FileDigest, TheAnswerReadsBackAsWritten) {
  for (uint32_t size : {0u, 1u, 65536u, 300'000u}) {
    for (uint32_t prefix : {0u, 1000u}) {
      const DigestAnswer answer = DigestsOf(Content(size, size), kMinDigestBlockSize, prefix);
      const std::string bytes = EncodeDigestAnswer(answer);
      EXPECT_EQ(static_cast<uint8_t>(bytes[0]), kDigestAnswerMarker);
      // An upper bound only: a prefix of 1,000 asked of a file of 0 or 1 bytes yields no prefix
      // digest, though the length is computed with one.
      EXPECT_LE(bytes.size(), DigestAnswerLength(size, kMinDigestBlockSize, prefix != 0));
      const std::optional<DigestAnswer> back = Decode(bytes);
      ASSERT_TRUE(back) << size;
      EXPECT_EQ(*back, answer);
    }
  }
}

TEST(FileDigest, ADamagedOrCutAnswerIsRefused) {
  // 140,000 bytes give three blocks and the prefix ends 4,464 bytes into the second, so the damage
  // also reaches a prefix digest.
  const std::string bytes = EncodeDigestAnswer(DigestsOf(Content(140'000), kMinDigestBlockSize, 70'000));
  // Every single bit flip anywhere, the closing check included.
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string damaged = bytes;
      damaged[i] = static_cast<char>(damaged[i] ^ (1 << bit));
      EXPECT_FALSE(Decode(damaged)) << i << " " << bit;
    }
  }
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(Decode(bytes.substr(0, n))) << n;
  EXPECT_FALSE(Decode(bytes + '\0'));
  // An identification (byte 0 of 0) is no answer.
  EXPECT_FALSE(Decode(std::string(1, '\0') + bytes.substr(1)));
}

TEST(FileDigest, TheBlockSizeGrowsUntilTheAnswerFitsTheFrame) {
  struct Case {
    uint32_t size;
    size_t capacity;
    uint32_t blockSize;
  };
  // At 65,536 bytes a block, 3,000,000 bytes need 46 blocks and fit in 504, but 4,000,000 need 62
  // and do not; doubling the block brings that down to 31.
  for (const Case& c : {Case{50'000, 504, kMinDigestBlockSize},
                        Case{3'000'000, 504, kMinDigestBlockSize},
                        Case{4'000'000, 504, 2 * kMinDigestBlockSize},
                        Case{2'000'000'000u, 2048, 1u << 23},
                        Case{2'000'000'000u, 64, 1u << 31}}) {
    const uint32_t blockSize = DigestBlockSizeFor(c.size, true, c.capacity);
    EXPECT_EQ(blockSize, c.blockSize) << c.size << " in " << c.capacity;
    // 2^31 is the last power of two a uint32_t holds, so the size stops there and the fit is not
    // checked.
    if (blockSize < (1u << 31)) {
      EXPECT_LE(DigestAnswerLength(c.size, blockSize, true), c.capacity);
    }
  }
}

}  // namespace
}  // namespace talvoret::protocol
