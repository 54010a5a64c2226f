#pragma once
// The values that the commands of app::Application take and return: what a
// front end shows and decides, with none of the core's objects behind it.
// Names are UTF-8 (converted from the service's code page).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  int32_t size = 0;
  int32_t date = 0;  // seconds since 1970, 0: unknown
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
  int folders = 0;
  int files = 0;
  int descriptions = 0;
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
};

}  // namespace talvoret::app
