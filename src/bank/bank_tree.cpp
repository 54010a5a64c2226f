// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstring>
#include <new>
#include <vector>

#include "bank/bank.h"
#include "bank/name_field.h"
#include "protocol/packed_int.h"

namespace talvoret::bank {

// Accepts fields of any length: each is cut at its width or its first NUL, so "README" followed by
// two NULs and "TXT" gives "README.TXT", and an empty extension leaves out the dot.
std::string FormatFileName(std::string_view name, std::string_view ext) {
  auto cut = [](std::string_view text, size_t most) {
    size_t n = 0;
    while (n < most && n < text.size() && text[n] != '\0') ++n;
    return text.substr(0, n);
  };
  std::string result(cut(name, 8));
  const std::string_view e = cut(ext, 3);
  if (!e.empty()) {
    result += '.';
    result += e;
  }
  return result;
}

std::string FormatFileName(const std::array<char, 8>& name, const std::array<char, 3>& ext) {
  // Once per entry shown: written in one go, without intermediate strings.
  char text[12];
  // Twelve bytes hold the longest result, 8 of name, a dot and 3 of extension. That leaves no room
  // for a terminator, so the string takes its length from n.
  size_t n = 0;
  for (size_t i = 0; i < name.size() && name[i] != '\0'; ++i) text[n++] = name[i];
  if (ext[0] != '\0') {
    text[n++] = '.';
    for (size_t i = 0; i < ext.size() && ext[i] != '\0'; ++i) text[n++] = ext[i];
  }
  return std::string(text, n);
}

Bank::Bank(BufferedFiles& files, const shell::Settings& settings, platform::TransferState& transfer)
    : files_(files), settings_(settings), transfer_(transfer) {
  ResetRoot();
  InitBank();
}

Bank::~Bank() = default;

// The root lives outside the store and the id list. Its kind is set to KindFolder alone, which
// drops KindContentCurrent, so the next OpenFolder of it while connected asks the server again.
void Bank::ResetRoot() {
  root_.id = 0;
  CopyUpperName(root_.name, "NO_BASE");
  CopyUpperName(root_.ext, "BNK");
  root_.kind = KindFolder;
  root_.size = 1;
  root_.parent = nullptr;
  root_.firstChild = nullptr;
  root_.nextSibling = nullptr;
  root_.previousSibling = nullptr;
  root_.description.reset();
  root_.folderStamp = 0;
  root_.date = 0;
  root_.incomplete = false;
  // Reads the store through the id list, so both must agree here: ClearBank empties them before it
  // calls this.
  root_.next = ids_.empty() ? nullptr : EntryAt(*ids_.begin());
}

// Resets the state of the bank but not its tree: entries, stamps of folders and the lookup cache
// stay as they are.
void Bank::InitBank() {
  CurrentFolder = &root_;
  BankModified = false;
  BankId.clear();
  BankStamp = 0;
}

absl::btree_set<uint64_t>::iterator Bank::FirstKeyFrom(uint32_t id) {
  // A folder listing mostly comes in ascending ids, and a bank file in the
  // order of its folders' chains, newest (greatest id) first: both ends are
  // found without a search.
  if (!ids_.empty() && IdOf(*ids_.rbegin()) < id) return ids_.end();
  if (!ids_.empty() && IdOf(*ids_.begin()) >= id) return ids_.begin();
  // A place of 0 gives the smallest key an id can have, so the search finds the entry wherever it
  // is stored: id 5 at place 3 has key 0x500000003, and the search starts from 0x500000000.
  return ids_.lower_bound(KeyOf(id, 0));
}

// Remembers the last entry found in the id list, for runs of calls about the same id. The pointer
// holds while entries are added, since store blocks do not move; RemoveEntry and ClearBank must
// reset it.
BankEntry* Bank::FindEntry(uint32_t id) {
  if (id == 0) return &root_;
  if (lookupCache_ != nullptr && lookupCache_->id == id) return lookupCache_;
  auto it = FirstKeyFrom(id);
  if (it == ids_.end() || IdOf(*it) != id) return nullptr;
  lookupCache_ = EntryAt(*it);
  return lookupCache_;
}

std::optional<uint32_t> Bank::NewPlace() {
  try {
    if (!freed_.empty()) {
      const uint32_t place = freed_.back();
      freed_.pop_back();
      return place;
    }
    // One more increment would wrap to 0 and hand out places already taken.
    if (storeUsed_ == UINT32_MAX) return std::nullopt;
    // True when the next place falls just past the last block: with one block of 4096, place 4096
    // gives 1, the size of the store. The count rises only after the allocation, so a failure
    // changes nothing.
    if ((storeUsed_ >> kStoreBlockBits) == store_.size())
      store_.push_back(std::make_unique<BankEntry[]>(kStoreBlock));
    return storeUsed_++;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Adds an entry, or updates the one that has this id. A known entry keeps its parent, children and
// description, but its kind is replaced whole: a value without the client's two "current" bits
// makes its content and description be fetched again. When memory runs out a new entry is dropped
// silently.
void Bank::PutEntry(uint32_t id, std::string_view name, std::string_view ext, uint8_t kind,
                    int32_t size, int32_t date) {
  BankEntry* entry = nullptr;
  if (id == 0) {
    entry = &root_;
  } else {
    auto it = FirstKeyFrom(id);
    if (it != ids_.end() && IdOf(*it) == id) {
      entry = EntryAt(*it);
    } else {
      // The folder is not an argument: whoever adds entries must first make their folder the
      // CurrentFolder, as OpenFolder and ReadBankFrom do.
      BankEntry* parent = CurrentFolder != nullptr ? CurrentFolder : &root_;
      const std::optional<uint32_t> place = NewPlace();
      if (!place) return;
      try {
        // The iterator already marks where the new key belongs, so it serves as the insertion
        // hint.
        it = ids_.insert(it, KeyOf(id, *place));
      } catch (const std::bad_alloc&) {
        // The place goes back where it came from, which has room for it.
        if (*place + 1 == storeUsed_) {
          --storeUsed_;
        } else {
          freed_.push_back(*place);
        }
        return;
      }
      entry = EntryAt(*it);
      *entry = BankEntry();
      entry->id = id;
      // Keeps the `next` chain in the order of the id list, with the root at its head: putting 5
      // between 3 and 9 links 3 to 5 and 5 to 9.
      BankEntry* before = it == ids_.begin() ? &root_ : EntryAt(*std::prev(it));
      entry->next = before->next;
      before->next = entry;
      entry->parent = parent;
      // Goes in front of its siblings, which needs no walk to the chain's end. Its own
      // previousSibling is already null from the blank entry.
      entry->nextSibling = parent->firstChild;
      if (parent->firstChild != nullptr) parent->firstChild->previousSibling = entry;
      parent->firstChild = entry;
      entry->date = date;
    }
  }
  CopyUpperName(entry->name, name);
  CopyUpperName(entry->ext, ext);
  entry->kind = kind;
  entry->size = size;
  // Set even when nothing differed, and also while a bank file is being read; LoadBank clears it
  // afterwards.
  BankModified = true;
}

void Bank::RemoveEntry(uint32_t id) {
  if (id == 0) return;
  auto it = FirstKeyFrom(id);
  if (it == ids_.end() || IdOf(*it) != id) return;
  BankEntry* entry = EntryAt(*it);
  // A folder must be emptied first: its children would otherwise keep a parent pointer to a blank
  // place.
  if (entry->firstChild != nullptr) return;
  BankEntry* parent = entry->parent;
  if (entry->previousSibling != nullptr) {
    entry->previousSibling->nextSibling = entry->nextSibling;
  } else if (parent != nullptr && parent->firstChild == entry) {
    parent->firstChild = entry->nextSibling;
  }
  if (entry->nextSibling != nullptr) entry->nextSibling->previousSibling = entry->previousSibling;
  // The predecessor and, below, the place must be taken from the iterator before the erase
  // invalidates it.
  BankEntry* before = it == ids_.begin() ? &root_ : EntryAt(*std::prev(it));
  before->next = entry->next;
  if (lookupCache_ == entry) lookupCache_ = nullptr;
  // Nothing may keep pointing at it: an empty folder being opened can be
  // removed by its own listing.
  if (CurrentFolder == entry) CurrentFolder = parent != nullptr ? parent : &root_;
  // Ends a description fetch's hold on the entry, since its place may soon belong to another one.
  if (DescriptionTarget == entry) DescriptionTarget = nullptr;
  const auto place = static_cast<uint32_t>(*it);
  ids_.erase(it);
  *entry = BankEntry();
  // Its place is taken again by a later entry; when there is no room to
  // remember it, it is left unused.
  try {
    freed_.push_back(place);
  } catch (const std::bad_alloc&) {
  }
}

// Frees every entry at once, so each BankEntry pointer obtained earlier becomes invalid, and those
// the bank keeps itself are reset here. The server's stamps, ServerOffersDigest and
// BankSaveDisabled are left alone.
void Bank::ClearBank() {
  ids_.clear();
  freed_.clear();
  store_.clear();
  storeUsed_ = 0;
  ResetRoot();
  BankModified = false;
  KeepBankFile = false;
  BankDamaged = false;
  BankId.clear();
  CurrentFolder = &root_;
  lookupCache_ = nullptr;
  DescriptionTarget = nullptr;
  BankStamp = 0;
  TopFolderId = 0;
  StartFolderId = 0;
  if (downloadList_ != nullptr) downloadList_->ClearList();
}

// Makes a folder current, fetching its listing when connected and needed, and returns its first
// child's id. A result of 0 means either a refusal, which leaves CurrentFolder unchanged, or a
// folder without entries. Going to the parent fetches nothing, and stays put at the root.
uint32_t Bank::OpenFolder(uint32_t id) {
  if (id == kParentFolderId) {
    if (CurrentFolder->parent != nullptr) CurrentFolder = CurrentFolder->parent;
  } else {
    BankEntry* folder = FindEntry(id);
    if (folder == nullptr || (folder->kind & KindFolder) == 0) return 0;
    if (folder->firstChild == nullptr && !Connected()) return 0;
    // Must come before the request, because PutEntry hangs the received entries under
    // CurrentFolder.
    CurrentFolder = folder;
    if (Connected() && (folder->firstChild == nullptr ||
                        (folder->kind & KindContentCurrent) == 0 || folder->incomplete)) {
      // Changes since a stamp cannot bring back entries the file lost.
      const bool whole = folder->firstChild == nullptr || folder->incomplete;
      // A folder with entries and stamp 900 asks for what changed since 900; an empty or
      // incomplete one asks from 0, for everything.
      const uint32_t since = whole ? 0 : static_cast<uint32_t>(folder->folderStamp);
      // The flag tells of this fetch alone (a completion stops before the
      // next one once it is set).
      transfer_.AbortFlag = 0;
      port_->SendRequest(protocol::RequestFolderOrFile, 0,
                         protocol::BuildRequestArgument({id, since}));
      const int16_t result = port_->ReceiveTransfer("", protocol::StreamDirectory);
      // The handlers may have changed the tree (even switched banks).
      folder = FindEntry(id);
      if (result == receive::TransferCompleted) {
        if (folder != nullptr) {
          folder->kind |= KindContentCurrent;
          // The next fetch of this folder starts from this stamp. After a failure the old one
          // stays, so the same changes are asked for again.
          folder->folderStamp = ServerBankStamp;
          if (whole) folder->incomplete = false;
        }
      } else {
        transfer_.AbortFlag = 1;
      }
    }
  }
  // Read from CurrentFolder, not from `folder`: the listing may have removed the folder, in which
  // case RemoveEntry moved CurrentFolder to its parent.
  return CurrentFolder->firstChild != nullptr ? CurrentFolder->firstChild->id : 0;
}

bool Bank::FolderIncomplete(uint32_t id) {
  const BankEntry* folder = FindEntry(id);
  if (folder == nullptr || (folder->kind & KindFolder) == 0) return false;
  return folder->incomplete;
}

uint32_t Bank::NextSiblingId(uint32_t id) {
  BankEntry* entry = FindEntry(id);
  if (entry == nullptr || entry->nextSibling == nullptr) return 0;
  return entry->nextSibling->id;
}

int16_t Bank::GetEntryName(uint32_t id, std::array<char, 8>& name, std::array<char, 3>& ext,
                           uint8_t& kind) {
  BankEntry* entry = FindEntry(id);
  if (entry == nullptr) return -1;
  name = entry->name;
  ext = entry->ext;
  kind = entry->kind;
  return 0;
}

int32_t Bank::EntrySize(uint32_t id) {
  BankEntry* entry = FindEntry(id);
  return entry != nullptr ? entry->size : 0;
}

int32_t Bank::EntryDate(uint32_t id) {
  BankEntry* entry = FindEntry(id);
  return entry != nullptr ? entry->date : 0;
}

std::string Bank::EntryFileName(uint32_t id) {
  BankEntry* entry = FindEntry(id);
  if (entry == nullptr) return {};
  return FormatFileName(entry->name, entry->ext);
}

// Returns the held text if it is marked current, otherwise asks the server. Blocks until the
// transfer ends, and its handlers may change the tree, so callers must look their entries up again
// afterwards.
std::optional<std::string> Bank::GetDescription(uint32_t id) {
  if (id == 0) return std::nullopt;
  BankEntry* entry = FindEntry(id);
  if (entry == nullptr || (entry->kind & KindHasDescription) == 0) return std::nullopt;
  // Text not marked current is dropped before the connection is checked, so without a connection
  // the result is none rather than an old text.
  if (entry->description && (entry->kind & KindDescriptionCurrent) == 0) {
    entry->description.reset();
  }
  if (entry->description) return entry->description;
  if (!Connected()) return std::nullopt;
  DescriptionTarget = entry;
  port_->SendRequest(protocol::RequestDescription, 0, protocol::BuildRequestArgument({id}));
  const int16_t result = port_->ReceiveTransfer("", protocol::StreamDescription);
  DescriptionTarget = nullptr;
  // Found again by id, as the entry may have been removed during the transfer.
  entry = FindEntry(id);
  if (entry == nullptr) {
    if (result != receive::TransferCompleted) transfer_.AbortFlag = 1;
    return std::nullopt;
  }
  if (result == receive::TransferCompleted) {
    entry->kind |= KindDescriptionCurrent;
    BankModified = true;
  } else {
    transfer_.AbortFlag = 1;
    // Discards whatever part of the text had arrived.
    entry->description.reset();
  }
  return entry->description;
}

// Iterative, so that a deep tree read from a file cannot exhaust the stack.
// Only ids are kept across fetches: the handlers may remove entries, and the
// chain is read again after each call.
void Bank::CompleteFolder(uint32_t id, int mode) {
  // One folder on the way down: the child being handled, whether the folder's own listing was
  // looked at, and whether the next pass should move on to the following sibling.
  struct Level {
    uint32_t folder;
    uint32_t child = 0;  // 0: none (the root is nobody's child)
    bool opened = false;
    bool childDone = false;
  };
  std::vector<Level> levels;
  levels.push_back({id});
  while (!levels.empty()) {
    Level& level = levels.back();
    BankEntry* folder = FindEntry(level.folder);
    if (folder == nullptr) {
      levels.pop_back();
      continue;
    }
    if (!level.opened) {
      level.opened = true;
      if ((folder->kind & KindContentCurrent) == 0 || folder->incomplete) {
        OpenFolder(level.folder);
        // Ends the whole walk, not just this level. CurrentFolder stays where the last OpenFolder
        // put it.
        if (transfer_.AbortFlag != 0) return;
        folder = FindEntry(level.folder);
        if (folder == nullptr) {
          levels.pop_back();
          continue;
        }
      }
      level.child = folder->firstChild != nullptr ? folder->firstChild->id : 0;
    } else if (level.childDone) {
      BankEntry* done = FindEntry(level.child);
      // If the finished child is gone or was moved, its sibling link is of no use and the chain
      // starts over. With children 9, 7, 4 and 7 removed, the walk returns to 9, whose current
      // description is not requested twice.
      BankEntry* after =
          done != nullptr && done->parent == folder ? done->nextSibling : folder->firstChild;
      level.child = after != nullptr ? after->id : 0;
      level.childDone = false;
    }
    if (level.child == 0) {
      levels.pop_back();
      continue;
    }
    BankEntry* child = FindEntry(level.child);
    if (child == nullptr || child->parent != folder) {
      // Gone while fetching: start the chain again.
      level.child = folder->firstChild != nullptr ? folder->firstChild->id : 0;
      continue;
    }
    if ((child->kind & KindHasDescription) != 0 && (child->kind & KindDescriptionCurrent) == 0) {
      GetDescription(child->id);
      if (transfer_.AbortFlag != 0) return;
    }
    // Set before descending, so that this level goes on to the next sibling once the subfolder's
    // level is popped.
    level.childDone = true;
    child = FindEntry(level.child);
    if (mode == kCompleteSubtree && child != nullptr && (child->kind & KindFolder) != 0) {
      // May move the levels in memory, so `level` must not be used after this.
      levels.push_back({child->id});
    }
  }
}

void Bank::CompleteBank(int mode) {
  // A flag left by an earlier cut would stop the walk at its first check, even if no fetch of this
  // walk failed.
  transfer_.AbortFlag = 0;
  CompleteFolder(0, mode);
}

// Stays in the one folder: subfolders get their descriptions, but are not opened. An unknown id
// does nothing beyond clearing the flag.
void Bank::CompleteFolderById(uint32_t id) {
  transfer_.AbortFlag = 0;
  if (FindEntry(id) != nullptr) CompleteFolder(id, kCompleteFolder);
}

}  // namespace talvoret::bank
