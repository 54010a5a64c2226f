#include "bank/browse_rows.h"

#include <algorithm>

namespace talvoret::bank {
namespace {

constexpr uint8_t kFolderBit = 0x01;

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

}  // namespace

FolderRow FolderRow::UpRow() {
  FolderRow row;
  row.name = {'.', '.'};
  row.kind = 0x41;
  row.id = kUpRowId;
  return row;
}

int CompareRows(const FolderRow& a, const FolderRow& b, uint8_t sortOrder) {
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

void SortRows(std::vector<FolderRow>& rows, uint8_t sortOrder) {
  std::sort(rows.begin(), rows.end(), [sortOrder](const FolderRow& a, const FolderRow& b) {
    return CompareRows(a, b, sortOrder) < 0;
  });
}

void ShowListFullMessage(platform::UserInteraction& ui) {
  ui.ShowMessage({"Plus de place dans la liste!", "Talvoret", platform::Icon::Exclamation,
                  platform::Buttons::Ok, platform::Owner::MainWindow});
}

bool DownloadList::Add(platform::UserInteraction& ui, uint32_t id, std::string_view fileName,
                       uint32_t size) {
  if (full()) {
    ShowListFullMessage(ui);
    return false;
  }
  DownloadRow row;
  row.id = id;
  row.fileName = std::string(fileName.substr(0, 13));
  row.size = size;
  rows_.push_back(row);
  totalSize_ += size;
  return true;
}

}  // namespace talvoret::bank
