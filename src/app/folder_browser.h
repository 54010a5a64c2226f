// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The catalogue half and the download-list half of the main window, without
// any toolkit: one folder shown at a time as rows (a copy of its entries),
// the path box of the folder and its ancestors, the sort order, the panel of
// the selected entry, and the user's download list.
//
// How a window uses it: register the widgets of dialog 1 under the ids of
// main_window_ids.h in a platform::DialogControls and hand them to the model
// (Application::AttachMainWindow, which also calls InitWindow). Then
// forward (through the application's commands of the same names)
//   - a selection change in list 105       -> SelectionChanged()
//   - any notification of the path box 102 -> PathSelected()
//   - any notification of the sort box 141 -> SortBoxChanged()
// and draw item k of the owner-drawn list 105 from RowIcon(k): icon slot
// (0 up, 1 folder, 2 folder with description, 3 file, 4 file with
// description), the name at x+16 and the extension at x+88. Drawing reads
// the rows only, never the catalogue, so it is safe while a transfer runs.
// When the rows change without a new listing, Repaint(105) is asked for.
// Texts are UTF-8; the description (104) has CR LF line ends.
// The commands that need a connection or a download (buttons 106, 103, 110,
// 114, 140, 101, 151) go through Application, which calls this model.

#include <array>
#include <cstdint>
#include <string>

#include "app/door.h"
#include "bank/bank.h"
#include "bank/browse_rows.h"
#include "platform/dialog_controls.h"
#include "platform/user_interaction.h"
#include "shell/settings.h"

namespace talvoret::app {

inline constexpr size_t kNavigationLevels = 15;

// The connection commands the browsing needs.
class BrowseSession {
 public:
  virtual ~BrowseSession() = default;
  // ConnectedFlag.
  virtual bool Connected() = 0;
  // 0 connected, -1 otherwise (the reason has been shown).
  virtual int16_t ConnectSession() = 0;
};

struct BrowserParts {
  bank::Bank& bank;
  bank::DownloadList& list;
  platform::DialogControls& controls;  // dialog 1, until AttachControls
  platform::UserInteraction& ui;
  // `Tri` is the sort order (saved back at exit); `Debit` the assumed rate.
  shell::Settings& settings;
  BrowseSession& session;
};

class FolderBrowser {
 public:
  explicit FolderBrowser(BrowserParts parts);

  // Draws into other controls from now on (a window made after the model).
  void AttachControls(platform::DialogControls& controls);
  // The download list (109, 120, 121, 110, 111) and the sort box (141) of a
  // new window.
  void InitWindow();

  // The connection button (101) and "M&odem..." (115) for a session that
  // is open or not.
  void ShowConnection(bool connected);
  // A folder (0 the root), or kUpRowId for the parent of the one shown.
  void ShowFolder(uint32_t id);
  void FillFileList();
  void ShowSelection();
  void SelectionChanged();
  RowLook RowIcon(int row) const;
  // 0 by name, 1 by size, 2 by date; the order in use, or any other value,
  // changes nothing.
  void SetSortOrder(int order);
  void SortBoxChanged();
  void PathSelected();
  // Names and kinds of the rows again from the catalogue (after a completion).
  void RefreshRows();
  // Fetches the selected entry's description (connecting first if needed).
  void FetchSelectedDescription();
  void AddToList();
  void ShowList();
  void ClearList();

  // The selected row of list 105 becomes SelectedRow; null when none.
  const bank::FolderRow* TakeSelection();

  // Listing state.
  int rowCount() const { return rowCount_; }
  const bank::FolderRow& row(int index) const { return rows_[static_cast<size_t>(index)]; }
  int16_t SelectedRow = -1;
  uint32_t DisplayedFolderId = 0;
  int navigationDepth() const { return depth_; }
  // Level 0 is the oldest kept.
  uint32_t navigationFolder(int level) const { return stack_[static_cast<size_t>(level)].folderId; }
  uint8_t sortOrder() const { return parts_.settings.Tri; }

 private:
  struct NavigationLevel {
    uint32_t folderId = 0;
    int16_t selectedRow = -1;
  };

  void ListFolder(uint32_t id);
  void GoUp();
  void Push();
  void SortRows();
  void ShowNoFileDetails();
  void ShowDescription(const bank::FolderRow& row);
  std::string DisplayName(uint32_t id, const bank::FolderRow* row = nullptr);

  BrowserParts parts_;
  platform::DialogControls* controls_;
  std::array<bank::FolderRow, bank::kMaxFolderRows> rows_{};
  int rowCount_ = 0;
  std::array<NavigationLevel, kNavigationLevels> stack_{};
  int depth_ = 0;
};

}  // namespace talvoret::app
