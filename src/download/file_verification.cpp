// SPDX-License-Identifier: GPL-3.0-or-later
#include "download/file_verification.h"

#include <algorithm>
#include <vector>

#include "platform/content_hash.h"
#include "platform/files.h"

namespace talvoret::download {
namespace {

constexpr size_t kPiece = 64 * 1024;

// The whole-file digest of the first `length` bytes; nothing when they
// cannot be read.
std::optional<protocol::FileDigest> WholeDigest(const std::string& path, int64_t length) {
  platform::FileHandle file;
  if (!file.OpenForReading(path)) return std::nullopt;
  std::vector<uint8_t> piece(kPiece);
  platform::ContentHash whole;
  for (int64_t done = 0; done < length;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(length - done, kPiece));
    if (file.Read(piece.data(), n) != static_cast<ssize_t>(n)) return std::nullopt;
    whole.Update(piece.data(), n);
    done += static_cast<int64_t>(n);
  }
  return whole.Finish();
}

}  // namespace

std::optional<LocalMatch> CompareWithDigests(const std::string& path, int64_t length,
                                             const protocol::DigestAnswer& answer) {
  const std::optional<uint64_t> fileSize = platform::RegularFileSize(path);
  if (!fileSize) return std::nullopt;
  const int64_t compared = length < 0 ? static_cast<int64_t>(*fileSize)
                                      : std::min<int64_t>(length, static_cast<int64_t>(*fileSize));
  const int64_t blockSize = answer.blockSize;
  const int64_t serviceSize = answer.size;
  LocalMatch match;

  // A whole file of the service's size, the usual end of a download: one
  // reading for the whole-file digest settles it when it holds. The blocks
  // are digested only to find where a file that is not the service's first
  // goes wrong.
  const bool wholeFile = compared == static_cast<int64_t>(*fileSize) && compared == serviceSize;
  if (wholeFile) {
    const std::optional<protocol::FileDigest> whole = WholeDigest(path, compared);
    if (!whole) return std::nullopt;
    if (*whole == answer.whole) {
      match.matching = compared;
      match.whole = true;
      return match;
    }
  }

  platform::FileHandle file;
  if (!file.OpenForReading(path)) return std::nullopt;
  // Read in pieces: a block may be far larger than what is worth holding.
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<int64_t>(blockSize, kPiece)));
  platform::ContentHash blockHash;
  for (int64_t start = 0; start < compared; start += blockSize) {
    const int64_t count = std::min(blockSize, compared - start);
    for (int64_t done = 0; done < count;) {
      const auto n = static_cast<size_t>(std::min<int64_t>(count - done, piece.size()));
      if (file.Read(piece.data(), n) != static_cast<ssize_t>(n)) return std::nullopt;
      blockHash.Update(piece.data(), n);
      done += static_cast<int64_t>(n);
    }
    const size_t index = static_cast<size_t>(start / blockSize);
    const int64_t end = start + count;
    const protocol::BlockDigest got = protocol::ShortDigest(blockHash.Finish());
    bool same = false;
    if (index < answer.blocks.size() &&
        (count == blockSize ? end <= serviceSize : end == serviceSize)) {
      same = got == answer.blocks[index];
    } else if (answer.prefixLength != 0 && end == answer.prefixLength) {
      same = got == answer.prefixTail;
    }
    if (!same) {
      match.matching = start;
      return match;
    }
  }
  // Every block is the service's; a whole file here failed its digest above.
  match.matching = compared;
  return match;
}

}  // namespace talvoret::download
