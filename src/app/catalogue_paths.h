// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Entries of the local catalogue named the way a user types them: a path of
// catalogue names from the root (or from below a top folder), or #ID; and a
// folder's rows as a browser shows them.

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/door.h"
#include "bank/bank.h"
#include "bank/browse_rows.h"
#include "platform/transfer_state.h"

namespace talvoret::app {

bank::FolderRow RowOf(const bank::BankEntry& entry);

// The entries of a folder, in the browser's order.
std::vector<bank::FolderRow> FolderRows(const bank::BankEntry& folder, uint8_t sortOrder);
// The same order without copies: what a listing of a million entries holds.
std::vector<const bank::BankEntry*> SortedEntries(const bank::BankEntry& folder,
                                                  uint8_t sortOrder);

// Names are compared without regard to case. Online: the folders on the way
// (and, for #ID, every folder until it shows up) are fetched when needed;
// the transfer's AbortFlag set stops the search.
PathLookup FindEntryByPath(bank::Bank& bank, std::string_view entry, bool online,
                           const platform::TransferState& transfer);

}  // namespace talvoret::app
