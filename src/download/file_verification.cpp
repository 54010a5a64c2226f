#include "download/file_verification.h"

#include <algorithm>
#include <vector>

#include "platform/content_hash.h"
#include "platform/files.h"

namespace talvoret::download {

std::optional<LocalMatch> CompareWithDigests(const std::string& path, int64_t length,
                                             const protocol::DigestAnswer& answer) {
  const std::optional<uint64_t> fileSize = platform::RegularFileSize(path);
  if (!fileSize) return std::nullopt;
  const int64_t compared = length < 0 ? static_cast<int64_t>(*fileSize)
                                      : std::min<int64_t>(length, static_cast<int64_t>(*fileSize));
  platform::FileHandle file;
  if (!file.OpenForReading(path)) return std::nullopt;

  const int64_t blockSize = answer.blockSize;
  const int64_t serviceSize = answer.size;
  std::vector<uint8_t> block(static_cast<size_t>(blockSize));
  platform::ContentHash whole;
  LocalMatch match;
  for (int64_t start = 0; start < compared; start += blockSize) {
    const int64_t count = std::min(blockSize, compared - start);
    if (file.Read(block.data(), static_cast<size_t>(count)) != count) return std::nullopt;
    whole.Update(block.data(), static_cast<size_t>(count));
    const size_t index = static_cast<size_t>(start / blockSize);
    const int64_t end = start + count;
    const protocol::BlockDigest got =
        protocol::ShortDigest(platform::ContentHash::Of(block.data(), static_cast<size_t>(count)));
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
  match.matching = compared;
  match.whole = compared == static_cast<int64_t>(*fileSize) && compared == serviceSize &&
                whole.Finish() == answer.whole;
  return match;
}

}  // namespace talvoret::download
