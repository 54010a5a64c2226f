// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/catalogue_paths.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/display_text.h"

namespace talvoret::app {
namespace {

// An identifier search fetches at most this many folders.
constexpr size_t kMaxFoldersSearched = 500;

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// `typed` names the catalogue entry `name` (the service's code page): the
// user types what the front ends show, its UTF-8 form; the service's own
// bytes are taken too.
bool SameName(const std::string& name, std::string_view typed) {
  return SameIgnoringAsciiCase(name, typed) ||
         SameIgnoringAsciiCase(platform::OemToUtf8(name), typed);
}

std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

bool IsFolder(const bank::BankEntry& entry) { return (entry.kind & bank::KindFolder) != 0; }
bool IsCurrent(const bank::BankEntry& entry) {
  return (entry.kind & bank::KindContentCurrent) != 0;
}

PathLookup FindById(bank::Bank& bank, uint32_t id, bool online,
                    const platform::TransferState& transfer) {
  if (bank.FindEntry(id) != nullptr) return {Lookup::Found, id};
  if (!online) return {Lookup::Unknown, 0};
  // Not in the bank yet: fetch folders until it shows up, the root first
  // (it may hold folders besides the top folder).
  std::vector<uint32_t> queue{0};
  for (size_t next = 0; next < queue.size() && next < kMaxFoldersSearched; ++next) {
    bank.OpenFolder(queue[next]);
    if (bank.FindEntry(id) != nullptr) return {Lookup::Found, id};
    if (transfer.AbortFlag != 0) break;
    const bank::BankEntry* folder = bank.FindEntry(queue[next]);
    for (const bank::BankEntry* child = folder != nullptr ? folder->firstChild : nullptr;
         child != nullptr; child = child->nextSibling) {
      if (IsFolder(*child)) queue.push_back(child->id);
    }
  }
  return {Lookup::Unknown, 0};
}

// Follows the names from `start`. Absent when a name is missing from a folder
// whose content is current.
PathLookup Walk(bank::Bank& bank, const std::vector<std::string>& parts, uint32_t start,
                bool online) {
  uint32_t current = start;
  for (const std::string& part : parts) {
    bank::BankEntry* folder = bank.FindEntry(current);
    if (folder == nullptr) return {Lookup::Unknown, 0};
    if (current != 0 && !IsFolder(*folder)) return {Lookup::Absent, 0};
    if (online) {
      bank.OpenFolder(current);
      folder = bank.FindEntry(current);
      if (folder == nullptr) return {Lookup::Unknown, 0};
    }
    const bank::BankEntry* found = nullptr;
    for (const bank::BankEntry* child = folder->firstChild; child != nullptr;
         child = child->nextSibling) {
      if (SameName(bank::FormatFileName(child->name, child->ext), part)) {
        found = child;
        break;
      }
    }
    if (found == nullptr) {
      return {IsCurrent(*folder) ? Lookup::Absent : Lookup::Unknown, 0};
    }
    current = found->id;
  }
  return {Lookup::Found, current};
}

}  // namespace

bank::FolderRow RowOf(const bank::BankEntry& entry) {
  bank::FolderRow row;
  row.name = entry.name;
  row.ext = entry.ext;
  row.kind = entry.kind;
  row.id = entry.id;
  row.size = static_cast<uint32_t>(entry.size);
  row.date = entry.date;
  return row;
}

std::vector<bank::FolderRow> FolderRows(const bank::BankEntry& folder, uint8_t sortOrder) {
  // Counted first: a folder can hold a million rows, and a vector that
  // grows by doubling holds twice that for a while.
  size_t count = 0;
  for (const bank::BankEntry* child = folder.firstChild; child != nullptr;
       child = child->nextSibling) {
    ++count;
  }
  std::vector<bank::FolderRow> rows;
  rows.reserve(count);
  for (const bank::BankEntry* child = folder.firstChild; child != nullptr;
       child = child->nextSibling) {
    rows.push_back(RowOf(*child));
  }
  bank::SortRows(rows, sortOrder);
  return rows;
}

std::vector<const bank::BankEntry*> SortedEntries(const bank::BankEntry& folder,
                                                  uint8_t sortOrder) {
  size_t count = 0;
  for (const bank::BankEntry* child = folder.firstChild; child != nullptr;
       child = child->nextSibling) {
    ++count;
  }
  std::vector<const bank::BankEntry*> entries;
  entries.reserve(count);
  for (const bank::BankEntry* child = folder.firstChild; child != nullptr;
       child = child->nextSibling) {
    entries.push_back(child);
  }
  const auto before = [sortOrder](const bank::BankEntry* a, const bank::BankEntry* b) {
    return bank::CompareRows(*a, *b, sortOrder) < 0;
  };
  // A folder comes from the server in order, and its chain holds the newest
  // entry first: most are in order already, or the other way round.
  if (std::is_sorted(entries.rbegin(), entries.rend(), before)) {
    std::reverse(entries.begin(), entries.end());
  } else if (!std::is_sorted(entries.begin(), entries.end(), before)) {
    std::sort(entries.begin(), entries.end(), before);
  }
  return entries;
}

PathLookup FindEntryByPath(bank::Bank& bank, std::string_view entry, bool online,
                           const platform::TransferState& transfer) {
  if (!entry.empty() && entry[0] == '#') {
    uint32_t id = 0;
    const char* first = entry.data() + 1;
    const char* last = entry.data() + entry.size();
    auto [end, error] = std::from_chars(first, last, id);
    if (error != std::errc() || end != last || first == last) return {Lookup::Absent, 0};
    return FindById(bank, id, online, transfer);
  }
  const std::vector<std::string> parts = Split(entry);
  PathLookup fromRoot = Walk(bank, parts, 0, online);
  if (fromRoot.result == Lookup::Found || parts.empty()) return fromRoot;
  // Paths may also start below the service's top folder (before a call the
  // bank only knows it as a folder of the root).
  std::vector<uint32_t> tops;
  if (bank.TopFolderId != 0) {
    tops.push_back(bank.TopFolderId);
  } else {
    for (const bank::BankEntry* child = bank.Root().firstChild; child != nullptr;
         child = child->nextSibling) {
      if (IsFolder(*child)) tops.push_back(child->id);
    }
  }
  // Absent only when every way it could start says so.
  bool absent = !tops.empty();
  for (uint32_t top : tops) {
    const PathLookup below = Walk(bank, parts, top, online);
    if (below.result == Lookup::Found) return below;
    if (below.result != Lookup::Absent) absent = false;
  }
  if (fromRoot.result == Lookup::Unknown && bank.Root().firstChild == nullptr) absent = false;
  return {absent ? Lookup::Absent : Lookup::Unknown, 0};
}

}  // namespace talvoret::app
