// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The values that the commands of app::Application take and return: what a
// front end shows and decides, with none of the core's objects behind it.
// Names are UTF-8 (converted from the service's code page).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/secret_text.h"

namespace talvoret::app {

// Finding an entry by the path a user types (names from the root, or #ID).
enum class Lookup {
  Found,
  // Not held, though every folder on the way is current: the service has no
  // such entry either.
  Absent,
  // Not held; a call could still find it.
  Unknown,
};

struct PathLookup {
  Lookup result = Lookup::Unknown;
  uint32_t id = 0;
};

// One entry of the catalogue as the front ends show it.
struct EntryView {
  uint32_t id = 0;
  std::string name;  // NAME.EXT, UTF-8
  uint8_t kind = 0;  // the catalogue's kind bits
  bool folder = false;
  bool hasDescription = false;
  uint32_t size = 0;  // the server's 32 bits: never negative
  int32_t date = 0;  // seconds since 1970, 0: unknown
  // A folder of which the bank holds fewer entries than it announces (its
  // size): what is shown of it lacks entries until the next update.
  bool incomplete = false;
  int heldEntries = 0;  // entries the bank holds of an incomplete folder
};

// The bank of the service in use.
struct BankView {
  std::string bankId;    // UTF-8
  std::string fileName;  // UTF-8
  int32_t bankStamp = 0;
  int32_t serverBankStamp = 0;
  int32_t serverNewsStamp = 0;
  uint32_t topFolderId = 0;
  uint32_t startFolderId = 0;
  bool saveAllowed = true;
  // What a damaged bank file held is not the catalogue.
  bool damaged = false;
};

// How much the bank holds: a walk of the whole tree, asked for apart.
struct BankCounts {
  int folders = 0;
  int files = 0;
  int descriptions = 0;
};

// What a window draws for one row of list 105.
struct RowLook {
  std::string name;   // up to 8 characters
  std::string ext;    // up to 3 characters
  int iconSlot = -1;  // 0-4 (icons 201-205); -1: no such row
};

enum class SortOrder { ByName, BySize, ByDate };

// What is done with a partial local copy, and with a local file larger
// than the service's (which is no part of it).
enum class ResumePolicy {
  Ask,      // the user is asked
  Resume,   // a partial copy is resumed; a larger file is left as it is
  Restart,  // both are received again from the start
};

enum class FileResult {
  Received,
  AlreadyComplete,  // the local copy has the service's size: not asked for
  Failed,           // the transfer failed or was cancelled (a partial copy is kept)
  NotWritten,       // the transfer ended but the file on disk is not whole
  LargerKept,       // a local file larger than the service's was left as it is
  Refused,          // no file may be written under that name or in that directory
  NotTried,         // no call was made
};

// What a reception did with one file.
struct ReceivedFile {
  uint32_t id = 0;
  std::string fileName;             // received under it (NAME~N.EXT when renamed), UTF-8
  std::optional<std::string> path;  // where it lands, as on disk; none when refused
  std::string shownPath;            // the same, UTF-8
  int64_t size = 0;                 // bytes on disk afterwards
  FileResult result = FileResult::NotTried;
  std::optional<std::string> unpackedFolder;
  // Received and checked against the service's file digests.
  bool verified = false;
};

enum class ServiceKind { Minitel, MinitelPhoto, DirectAccess, Other };

// A service of the service directory; texts UTF-8.
struct ServiceView {
  std::string name;
  ServiceKind kind = ServiceKind::Minitel;
  std::string number;
  std::string code;
  std::string keyword;
  std::string account;
  std::string bankName;
  bool hasPassword = false;
  bool current = false;  // the service in use
};

struct ServiceDirectoryView {
  bool loaded = false;  // there is a service directory
  bool damaged = false;
  std::vector<ServiceView> services;
};

// What `service set` changes in a record (created when there is none of
// that name); what is not given stays.
struct ServiceChanges {
  std::optional<ServiceKind> kind;
  std::optional<std::string> number;
  std::optional<std::string> code;
  std::optional<std::string> keyword;
  std::optional<std::string> account;
  std::optional<platform::SecretText> password;
};

enum class ServiceEdit { Created, Modified, Failed };

// A modem of the modem list; texts UTF-8.
struct ModemView {
  std::string name;
  int32_t speed = 0;
  bool minitelCompatible = false;
  bool directAccess = false;
  std::string initMinitel;
  std::string initDirect;
  bool current = false;  // the modem of the settings
};

struct ModemListView {
  bool damaged = false;
  std::vector<ModemView> modems;
};

}  // namespace talvoret::app
