// SPDX-License-Identifier: GPL-3.0-or-later
#include "bank/browse_rows.h"

#include <algorithm>

namespace talvoret::bank {
// Bit 0x01 of kind makes CompareRows treat the row as a folder, so it sorts ahead of the files in
// each order.
FolderRow FolderRow::UpRow() {
  FolderRow row;
  row.name = {'.', '.'};
  row.kind = 0x41;
  row.id = kUpRowId;
  return row;
}

// The sort is not stable: rows that compare equal may change places. An order other than size or
// date falls back to name and extension.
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
  // The 64-bit sum cannot overflow: 100 rows of at most 4294967295 bytes.
  totalSize_ += size;
  return true;
}

}  // namespace talvoret::bank
