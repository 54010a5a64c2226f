// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/folder_browser.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/main_window_ids.h"
#include "bank/name_field.h"
#include "platform/display_text.h"
#include "receive/transfer_stats.h"

namespace talvoret::app {
namespace {

using bank::BankEntry;
using bank::CompareRows;
using bank::DownloadRow;
using bank::FolderRow;
using bank::FormatFileName;
using bank::kUpRowId;
using bank::kMaxFolderRows;
using bank::ShowListFullMessage;
using bank::KindDescriptionCurrent;
using bank::KindFile;
using bank::KindFolder;
using bank::KindHasDescription;
using bank::SortByDate;
using bank::SortByName;
using bank::FieldText;
using bank::Bank;
using bank::DownloadList;

namespace ids = mainwindow;

// Copies one catalogue folder at a time into a fixed array of rows and draws it, with its path,
// the selected entry's details and the download list, through dialog controls. ShowFolder and GoUp
// change the displayed folder and the stack of levels, then ListFolder opens the folder in the
// bank, copies and sorts its entries, and FillFileList draws them and ends in ShowSelection. Later
// events find their entry by its index in those rows. Item 0 of the path box is the shown folder,
// so the box and the stack have to change together.
constexpr const char* kNoSize = "-------";
constexpr const char* kNoTime = "-:--:--";
constexpr const char* kNoDate = "--/--/--";
// The index of a text is the value stored in Tri: InitWindow selects by it and SortBoxChanged
// passes it back, so the order must match SortByName to SortByDate.
constexpr const char* kSortTexts[] = {"Tri par nom", "Tri par taille", "Tri par date"};

std::string DateText(int32_t date) {
  if (date == 0) return kNoDate;
  const time_t t = date;
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return kNoDate;
  char text[48];
  // tm_year counts from 1900: 2005 is 105 and shows as 05. A 32-bit date cannot lie before 1901,
  // so the remainder is never negative.
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year % 100);
  return text;
}

// CR before every LF, as the description panel expects its lines.
std::string WithCrLf(const std::string& text) {
  std::string out;
  // Room for one line break in 16 characters; a text with more of them only makes the string grow
  // again.
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool IsUpRow(const FolderRow& row) { return row.id == kUpRowId; }

// Names come in the service's code page; only what is shown is converted,
// the rows and the download list keep the service's bytes for the files.
std::string Shown(std::string_view serviceText) { return platform::OemToUtf8(serviceText); }

}  // namespace

FolderBrowser::FolderBrowser(BrowserParts parts) : parts_(parts), controls_(&parts.controls) {}

// Only the pointer changes and nothing is drawn. The controls must outlive their use here, and
// drawing has to go through controls_, since parts_.controls still names the first ones.
void FolderBrowser::AttachControls(platform::DialogControls& controls) { controls_ = &controls; }

void FolderBrowser::InitWindow() {
  ShowList();
  platform::DialogControls& c = *controls_;
  c.ListReset(ids::kSortBox);
  for (const char* text : kSortTexts) c.ListAdd(ids::kSortBox, text);
  c.ListSelect(ids::kSortBox, parts_.settings.Tri);
}

// The result is in the service's code page: callers convert it with Shown for a control, while
// AddToList passes it on unconverted.
std::string FolderBrowser::DisplayName(uint32_t id, const FolderRow* row) {
  std::string name = parts_.bank.EntryFileName(id);
  // An entry dropped meanwhile keeps the name its row was listed with.
  if (name.empty() && row != nullptr) name = FormatFileName(row->name, row->ext);
  return name;
}

void FolderBrowser::Push() {
  platform::DialogControls& c = *controls_;
  if (depth_ == static_cast<int>(kNavigationLevels)) {
    // Deeper than the stack holds: the oldest level and its path item go.
    std::move(stack_.begin() + 1, stack_.end(), stack_.begin());
    --depth_;
    // New items are inserted at the front, so the last one is the oldest. With 15 levels kept the
    // box holds 16 items; ShowFolder has just inserted a 17th, and this brings it back to 16.
    c.ListDelete(ids::kPathBox, c.ListCount(ids::kPathBox) - 1);
  }
  stack_[static_cast<size_t>(depth_++)] = {DisplayedFolderId, SelectedRow};
}

void FolderBrowser::ShowFolder(uint32_t id) {
  platform::DialogControls& c = *controls_;
  if (id == kUpRowId) {
    GoUp();
    return;
  }
  // The root has no ancestors either: it starts a new path like the top
  // folder, so a path never leads into a bank dropped meanwhile.
  if (id == parts_.bank.TopFolderId || id == 0) {
    c.ListReset(ids::kPathBox);
    c.ListInsert(ids::kPathBox, 0, Shown(DisplayName(id)));
    depth_ = 0;
  } else {
    c.ListInsert(ids::kPathBox, 0, Shown(DisplayName(id)));
    // Push saves the folder and row being left, so it must run before the two fields are
    // overwritten below.
    Push();
  }
  DisplayedFolderId = id;
  SelectedRow = 0;
  ListFolder(id);
}

void FolderBrowser::GoUp() {
  platform::DialogControls& c = *controls_;
  if (depth_ > 0) {
    c.ListDelete(ids::kPathBox, 0);
    const NavigationLevel level = stack_[static_cast<size_t>(--depth_)];
    DisplayedFolderId = level.folderId;
    // Restored before listing, because FillFileList selects this row, or the last one if the
    // folder now has fewer.
    SelectedRow = level.selectedRow;
    ListFolder(DisplayedFolderId);
    return;
  }
  if (DisplayedFolderId == parts_.bank.TopFolderId) return;
  // Nothing remembered above (the oldest levels were dropped): the parent is
  // the catalogue's, and the path box and the shown folder follow it.
  const BankEntry* shown = parts_.bank.FindEntry(DisplayedFolderId);
  if (shown == nullptr || shown->parent == nullptr) return;
  const uint32_t parent = shown->parent->id;
  // One item replaces another: the stack is empty here, so depth_ stays 0 and the box keeps its
  // length.
  c.ListDelete(ids::kPathBox, 0);
  c.ListInsert(ids::kPathBox, 0, Shown(DisplayName(parent)));
  DisplayedFolderId = parent;
  SelectedRow = 0;
  ListFolder(parent);
}

void FolderBrowser::ListFolder(uint32_t id) {
  Bank& bank = parts_.bank;
  controls_->ListSelect(ids::kPathBox, 0);
  // Emptied before the fetch, so RowIcon finds at most the up row until the new entries are
  // copied.
  rowCount_ = 0;
  if (id != 0 && id != bank.TopFolderId)
    rows_[static_cast<size_t>(rowCount_++)] = FolderRow::UpRow();
  // May fetch the folder from the server; the rows are only read after it.
  uint32_t child = bank.OpenFolder(id);
  int entries = 0;
  int shown = 0;
  while (child != 0) {
    FolderRow row;
    if (bank.GetEntryName(child, row.name, row.ext, row.kind) == 0) {
      ++entries;
      // Entries beyond the limit are still counted, for the message below. The up row takes one of
      // the places, so below the top folder one entry fewer fits. The limit applies before the
      // sort: the rows kept are the first in sibling order, not in the order shown.
      if (rowCount_ < static_cast<int>(kMaxFolderRows)) {
        row.id = child;
        row.size = static_cast<uint32_t>(bank.EntrySize(child));
        row.date = bank.EntryDate(child);
        rows_[static_cast<size_t>(rowCount_++)] = row;
        ++shown;
      }
    }
    child = bank.NextSiblingId(child);
  }
  SortRows();
  FillFileList();
  if (shown < entries) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Ce dossier contient %d entrées: seules les %d premières sont affichées.",
                  entries, shown);
    parts_.ui.ShowMessage({text, "Talvoret", platform::Icon::Exclamation, platform::Buttons::Ok,
                           platform::Owner::MainWindow});
  }
}

// Rows move within the array, so an index or a pointer from TakeSelection taken before the sort
// may mean another entry after it.
void FolderBrowser::SortRows() {
  const uint8_t order = parts_.settings.Tri;
  std::sort(
      rows_.begin(), rows_.begin() + rowCount_,
      [order](const FolderRow& a, const FolderRow& b) { return CompareRows(a, b, order) < 0; });
}

void FolderBrowser::FillFileList() {
  platform::DialogControls& c = *controls_;
  c.ListReset(ids::kFileList);
  for (int i = 0; i < rowCount_; ++i) {
    const FolderRow& r = rows_[static_cast<size_t>(i)];
    c.ListAdd(ids::kFileList, Shown(FormatFileName(r.name, r.ext)));
  }
  if (rowCount_ == 0) SelectedRow = -1;
  // A folder shown again may have shrunk since its selection was kept.
  if (SelectedRow >= rowCount_) SelectedRow = static_cast<int16_t>(rowCount_ - 1);
  if (SelectedRow >= 0) c.ListSelect(ids::kFileList, SelectedRow);
  ShowSelection();
}

void FolderBrowser::ShowNoFileDetails() {
  platform::DialogControls& c = *controls_;
  c.SetText(ids::kSizeText, kNoSize);
  c.SetText(ids::kTimeText, kNoTime);
  c.SetText(ids::kDateText, kNoDate);
}

void FolderBrowser::ShowSelection() {
  platform::DialogControls& c = *controls_;
  if (SelectedRow < 0 || SelectedRow >= rowCount_) {
    ShowNoFileDetails();
    c.SetEnabled(ids::kReceive, false);
    c.SetEnabled(ids::kDescribe, false);
    c.SetEnabled(ids::kAdd, false);
    return;
  }
  const FolderRow& row = rows_[static_cast<size_t>(SelectedRow)];
  c.SetEnabled(ids::kReceive, true);
  if ((row.kind & KindFile) != 0) {
    // Read from the bank again instead of from the row, so the size and the time follow a change
    // since the listing.
    const uint32_t size = static_cast<uint32_t>(parts_.bank.EntrySize(row.id));
    c.SetText(ids::kSizeText, std::to_string(size));
    c.SetText(ids::kTimeText, receive::TransferTimeText(size, parts_.settings.Debit));
    c.SetText(ids::kDateText, DateText(row.date));
    c.SetEnabled(ids::kAdd, true);
  } else {
    ShowNoFileDetails();
    if (IsUpRow(row)) c.SetText(ids::kDescription, "Retour au dossier précédent.");
    c.SetEnabled(ids::kAdd, false);
  }
  ShowDescription(row);
}

// There are three cases: a current description that the bank returns is shown and the button goes
// off; one that exists but is out of date or not returned gives the invitation to fetch it, with
// the button on; an entry without one gets a fixed text, with the button off.
void FolderBrowser::ShowDescription(const FolderRow& row) {
  platform::DialogControls& c = *controls_;
  if ((row.kind & KindHasDescription) != 0) {
    // Tested before GetDescription, the same call FetchSelectedDescription makes after connecting,
    // so that merely selecting a row whose text is out of date does not ask for it.
    if ((row.kind & KindDescriptionCurrent) != 0) {
      if (std::optional<std::string> text = parts_.bank.GetDescription(row.id)) {
        c.SetText(ids::kDescription, platform::OemToUtf8(WithCrLf(*text)));
        c.SetEnabled(ids::kDescribe, false);
        return;
      }
    }
    c.SetText(ids::kDescription,
              "Ce fichier dispose d'un commentaire, cliquez sur le bouton \"Descriptif\" pour le "
              "télécharger.");
    c.SetEnabled(ids::kDescribe, true);
    return;
  }
  // ShowSelection has already written the text of the up row.
  if (IsUpRow(row)) return;
  c.SetText(ids::kDescription, (row.kind & KindFile) != 0 ? "Ce fichier n'a pas de descriptif."
                                                          : "Ce dossier n'a pas de descriptif.");
  c.SetEnabled(ids::kDescribe, false);
}

void FolderBrowser::SelectionChanged() {
  SelectedRow = static_cast<int16_t>(controls_->ListSelection(ids::kFileList));
  ShowSelection();
}

RowLook FolderBrowser::RowIcon(int index) const {
  RowLook look;
  if (index < 0 || index >= rowCount_) return look;
  const FolderRow& row = rows_[static_cast<size_t>(index)];
  look.name = Shown(FieldText(row.name));
  look.ext = Shown(FieldText(row.ext));
  const bool described = (row.kind & KindHasDescription) != 0;
  // The up row is recognised by its name, ahead of the folder test, so it gets slot 0 whatever its
  // kind bits are.
  if (look.name == "..") {
    look.iconSlot = 0;
  } else if ((row.kind & KindFolder) != 0) {
    look.iconSlot = described ? 2 : 1;
  } else {
    look.iconSlot = described ? 4 : 3;
  }
  return look;
}

void FolderBrowser::SetSortOrder(int order) {
  // Choosing the order in use returns here and so keeps the selection; a value such as -1 is
  // rejected before the cast to uint8_t.
  if (order < SortByName || order > SortByDate || order == parts_.settings.Tri) return;
  parts_.settings.Tri = static_cast<uint8_t>(order);
  SortRows();
  // The old index would point at some other entry after the sort.
  SelectedRow = 0;
  FillFileList();
}

void FolderBrowser::ShowConnection(bool connected) {
  controls_->SetText(ids::kConnect, connected ? "Dé&connexion" : "&Connexion...");
  controls_->SetEnabled(ids::kModem, !connected);
}

void FolderBrowser::SortBoxChanged() { SetSortOrder(controls_->ListSelection(ids::kSortBox)); }

void FolderBrowser::PathSelected() {
  platform::DialogControls& c = *controls_;
  const int k = c.ListSelection(ids::kPathBox);
  if (k <= 0) return;
  // Drops the levels between the shown folder and the chosen one, and leaves the last step to
  // GoUp. With items D, C, B, A and k = 3, the loop removes D and C and lowers depth_ from 3 to 1;
  // GoUp then removes B and takes A from level 0.
  for (int i = 1; i < k; ++i) {
    c.ListDelete(ids::kPathBox, 0);
    if (depth_ > 0) --depth_;
  }
  ShowFolder(kUpRowId);
}

void FolderBrowser::RefreshRows() {
  // Sizes, dates and the order of rows stay as listed, so SelectedRow still means the same entry.
  for (int i = 0; i < rowCount_; ++i) {
    FolderRow& row = rows_[static_cast<size_t>(i)];
    parts_.bank.GetEntryName(row.id, row.name, row.ext, row.kind);
  }
  controls_->Repaint(ids::kFileList);
  ShowSelection();
}

const FolderRow* FolderBrowser::TakeSelection() {
  SelectedRow = static_cast<int16_t>(controls_->ListSelection(ids::kFileList));
  if (SelectedRow < 0 || SelectedRow >= rowCount_) return nullptr;
  // Points into rows_, so it holds only until the next listing or sort.
  return &rows_[static_cast<size_t>(SelectedRow)];
}

void FolderBrowser::FetchSelectedDescription() {
  if (TakeSelection() == nullptr) return;
  if (!parts_.session.Connected()) parts_.session.ConnectSession();
  // The rows stay in place through the connection and the fetch.
  FolderRow& row = rows_[static_cast<size_t>(SelectedRow)];
  Bank& bank = parts_.bank;
  // Called for its effect on the bank; ShowSelection below reads the text again once the row has
  // its new kind bits.
  bank.GetDescription(row.id);
  // The name and extension go to scratch arrays: only the kind is wanted, and the row keeps the
  // name it was listed with.
  std::array<char, 8> name{};
  std::array<char, 3> ext{};
  bank.GetEntryName(row.id, name, ext, row.kind);
  row.size = static_cast<uint32_t>(bank.EntrySize(row.id));
  controls_->Repaint(ids::kFileList);
  ShowSelection();
}

void FolderBrowser::AddToList() {
  const FolderRow* row = TakeSelection();
  DownloadList& list = parts_.list;
  // Checked before the row, so a full list is reported even when nothing is selected.
  if (list.full()) {
    ShowListFullMessage(parts_.ui);
    return;
  }
  if (row == nullptr || (row->kind & KindFolder) != 0) return;
  list.Add(parts_.ui, row->id, DisplayName(row->id, row), row->size);
}

void FolderBrowser::ShowList() {
  platform::DialogControls& c = *controls_;
  const DownloadList& list = parts_.list;
  c.ListReset(ids::kDownloadList);
  for (const DownloadRow& row : list.rows()) {
    // The name as the catalogue gives it; after a list download, what
    // became of the file follows it.
    std::string item = Shown(row.fileName);
    // The outcome is appended without conversion, so it must already be UTF-8, unlike the file
    // name.
    if (!row.outcome.empty()) item += " — " + row.outcome;
    c.ListAdd(ids::kDownloadList, item);
  }
  c.ListSelect(ids::kDownloadList, 0);
  c.SetText(ids::kTotalSize, std::to_string(list.totalSize()));
  c.SetText(ids::kTotalTime, receive::TransferTimeText(list.totalSize(), parts_.settings.Debit));
  c.SetEnabled(ids::kReceiveList, !list.empty());
  c.SetEnabled(ids::kClearList, !list.empty());
}

void FolderBrowser::ClearList() { parts_.list.ClearList(); }

}  // namespace talvoret::app
