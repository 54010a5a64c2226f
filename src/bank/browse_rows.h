// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of a displayed folder, their sort order, and the user's download
// list: shared by the desktop program's browser and the command-line client.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_interaction.h"

namespace talvoret::bank {

inline constexpr uint32_t kUpRowId = 0xFFFFFFFF;
inline constexpr size_t kMaxFolderRows = 500;
inline constexpr size_t kMaxDownloadRows = 100;

struct FolderRow {
  std::array<char, 8> name{};  // not terminated when 8 long
  std::array<char, 3> ext{};
  uint8_t kind = 0;
  uint32_t id = 0;
  // The entry's size as the server's 32 bits give it: never negative.
  uint32_t size = 0;
  int32_t date = 0;

  // "..": leads back to the parent folder.
  static FolderRow UpRow();
};

enum SortOrder : uint8_t { SortByName = 0, SortBySize = 1, SortByDate = 2 };

// Byte-wise unsigned comparison of a fixed-width field, stopping at a NUL.
template <size_t N>
int CompareField(const std::array<char, N>& a, const std::array<char, N>& b) {
  for (size_t i = 0; i < N; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

// Folders first; then by size (smallest first) or date (newest first) for
// files; then name and extension byte by byte. A row is a FolderRow or
// anything with the same fields (a BankEntry).
template <typename Row>
int CompareRows(const Row& a, const Row& b, uint8_t sortOrder) {
  constexpr uint8_t kFolderBit = 0x01;
  const bool folderA = (a.kind & kFolderBit) != 0;
  const bool folderB = (b.kind & kFolderBit) != 0;
  if (folderA != folderB) return folderA ? -1 : 1;
  if (!folderA) {
    if (sortOrder == SortBySize && a.size != b.size) return a.size < b.size ? -1 : 1;
    if (sortOrder == SortByDate && a.date != b.date) return a.date > b.date ? -1 : 1;
  }
  if (int c = CompareField(a.name, b.name); c != 0) return c;
  return CompareField(a.ext, b.ext);
}
void SortRows(std::vector<FolderRow>& rows, uint8_t sortOrder);

struct DownloadRow {
  uint32_t id = 0;
  std::string fileName;  // as EntryFileName gives it, at most 12 characters
  uint32_t size = 0;
  int32_t resumeOffset = 0;  // negative: skip the file
  int16_t result = -1;       // -1: not downloaded
  bool verified = false;     // received and checked against the service's digests
  std::string failure;       // why it did not come (UTF-8), with a failed result
  // What the last list download did with it, shown beside its name in the
  // list (UTF-8); empty until then.
  std::string outcome;
};

// "Plus de place dans la liste!"
void ShowListFullMessage(platform::UserInteraction& ui);

class DownloadList {
 public:
  // Appends a file; when the list is full shows "Plus de place dans la
  // liste!" and returns false. The same file may be added twice.
  bool Add(platform::UserInteraction& ui, uint32_t id, std::string_view fileName, uint32_t size);
  void ClearList() {
    rows_.clear();
    totalSize_ = 0;
  }

  std::vector<DownloadRow>& rows() { return rows_; }
  const std::vector<DownloadRow>& rows() const { return rows_; }
  int64_t totalSize() const { return totalSize_; }
  bool empty() const { return rows_.empty(); }
  bool full() const { return rows_.size() >= kMaxDownloadRows; }

 private:
  std::vector<DownloadRow> rows_;
  int64_t totalSize_ = 0;
};

}  // namespace talvoret::bank
