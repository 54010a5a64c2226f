// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The catalogue messages as the server writes them: identification,
// directory entries, news.

#include <cstdint>
#include <string>
#include <vector>

#include "service/catalogue.h"

namespace talvoret::service {

struct BankIdentity {
  std::string bankId = "TALVORET";    // at most 12 characters
  std::string fileName = "TALVORET";  // the client's bank file: name and extension
  std::string fileExt = "BNK";
  bool allowKeep = true;       // flags bit 0: the client may keep the bank on disk
  bool waitForEnd = false;     // flags bit 1: the client waits for an end of transfer
  bool offersDigest = true;    // flags bit 7: file digest requests are answered
  uint32_t startFolderId = 0;  // 0: the catalogue's start folder, or else the top folder
};

void AppendPackedInt(std::string& out, uint32_t value);
std::string PackedInt(uint32_t value);
// 11 bytes: 8 of name, 3 of extension, NUL-padded.
void AppendNameField(std::string& out, const std::string& name, const std::string& ext);

std::string IdentificationMessage(const BankIdentity& identity, const Catalogue& catalogue);
// One directory entry (full or short form).
std::string DirectoryEntryBytes(const DirectoryItem& item, bool withDates);
std::string NewsBytes(const std::vector<uint32_t>& ids);

}  // namespace talvoret::service
