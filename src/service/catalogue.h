// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The catalogue the service offers: folders and files with 8.3 names, sizes,
// dates, descriptions (already in the terminal's code page), stable
// identifiers and change stamps. Built from a directory tree (with a small
// state file that keeps identifiers and stamps from one run to the next) or
// generated from a seed, with file contents produced on the fly.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvoret::service {

inline constexpr uint8_t kKindFolder = 0x01;
inline constexpr uint8_t kKindFile = 0x02;
inline constexpr uint8_t kKindHasDescription = 0x04;
inline constexpr uint8_t kKindRemoved = 0x08;

struct CatalogueEntry {
  uint32_t id = 0;
  uint32_t parent = 0;  // 0: an entry of the root (the top folder, or any)
  std::string name;     // 1-8 upper-case characters
  std::string ext;      // 0-3 characters
  uint8_t kind = 0;
  uint32_t size = 0;        // files: bytes; folders: number of children
  uint32_t date = 0;        // files: seconds since 1970 (UTC); folders: 0
  std::string description;  // code page 850, lines separated by LF; empty: none
  int32_t stamp = 0;        // bank stamp at which the entry last changed as a whole
  int32_t kindStamp = 0;    // bank stamp at which only its kind (or description) changed
  bool removed = false;
  int32_t removedStamp = 0;
  std::string path;  // directory catalogues: path of the file relative to the root

  std::string FileName() const { return ext.empty() ? name : name + "." + ext; }
};

// One element of a directory stream.
struct DirectoryItem {
  enum class Form { Full, Short };
  Form form = Form::Full;
  const CatalogueEntry* entry = nullptr;
  uint8_t kind = 0;  // short form: the kind to send (kKindRemoved for removals)
};

// The bytes of one served file.
class ContentReader {
 public:
  virtual ~ContentReader() = default;
  // As Catalogue::ReadContent.
  virtual int64_t Read(uint64_t offset, uint8_t* buffer, size_t count) = 0;
  // The file is no longer the one the catalogue describes, or was written
  // over since it was opened: reads fail, so that no stream mixes the two.
  virtual bool changed() const { return false; }
};

class Catalogue {
 public:
  virtual ~Catalogue() = default;

  uint32_t topFolderId() const { return topFolderId_; }
  // The folder shown after the top folder; 0: the top folder itself.
  uint32_t startFolderId() const { return startFolderId_; }
  // The root (folder 0) holds more than the top folder.
  bool servesRoot() const { return servesRoot_; }
  int32_t bankStamp() const { return bankStamp_; }
  // Stamp of the latest change (the bank stamp of the scan that saw it).
  int32_t newsStamp() const;

  const CatalogueEntry* Find(uint32_t id) const;  // live or removed
  const CatalogueEntry* FindLive(uint32_t id) const;
  std::vector<const CatalogueEntry*> Children(uint32_t folder) const;
  // The content of a folder (since 0) or its changes since `since`: full
  // entries for new and changed entries, short ones for kind changes and
  // removals (the removed contents of a removed folder first).
  std::vector<DirectoryItem> DirectorySince(uint32_t folder, int32_t since) const;
  // Folders whose content changed after `since`.
  std::vector<uint32_t> NewsSince(int32_t since) const;
  // Reads file bytes from `offset`; returns the count read (0 at the end), -1
  // when the file cannot be read.
  virtual int64_t ReadContent(const CatalogueEntry& entry, uint64_t offset, uint8_t* buffer,
                              size_t count) const = 0;
  // The file opened once for the frames of a stream; null when it cannot be
  // read. The reader may outlive no catalogue.
  virtual std::unique_ptr<ContentReader> OpenContent(const CatalogueEntry& entry) const;
  size_t size() const { return entries_.size(); }
  const std::map<uint32_t, CatalogueEntry>& entries() const { return entries_; }

 protected:
  // Entries by parent (live and removed), in identifier order; builders call
  // it once the entries are in place.
  void BuildIndex();
  std::map<uint32_t, std::vector<uint32_t>> children_;
  std::map<uint32_t, CatalogueEntry> entries_;
  uint32_t topFolderId_ = 1;
  uint32_t startFolderId_ = 0;
  bool servesRoot_ = false;
  int32_t bankStamp_ = 1;
};

// How a directory tree becomes the catalogue.
struct DirectoryLayout {
  // Empty: the directory is the top folder, the root's only entry.
  // Otherwise the directory is the root: its entries are the root's, and the
  // folder of its top level with this name (as on disk, or its 8.3 name) is
  // the top folder.
  std::string top;
  // A folder shown after the top folder, by its path in the directory
  // ("JEUX" or "JEUX/ARCADE", names as on disk); empty: none.
  std::string start;
};

// A catalogue of a directory tree. `statePath` empty: ROOT/.talvoret-service.state.
// Hidden names (starting with ".") and description sidecars ("NAME.desc")
// are not served. Returns null with `error` set when the root is unreadable,
// the state file cannot be written or was written for the other layout, or
// the top or start folder is not in the tree.
std::unique_ptr<Catalogue> LoadDirectoryCatalogue(const std::string& root,
                                                  const std::string& statePath, std::string* error,
                                                  const DirectoryLayout& layout = {});

struct GeneratedShape {
  uint64_t seed = 1;
  int folders = 3;
  int files = 20;
  uint32_t minSize = 0;
  uint32_t maxSize = 20000;
};
std::unique_ptr<Catalogue> GenerateCatalogue(const GeneratedShape& shape);
// Byte `offset` of generated file `id` (what GenerateCatalogue serves).
uint8_t GeneratedByte(uint64_t seed, uint32_t id, uint64_t offset);

// 8.3 short form of a long name, unique among `taken` (upper-case names
// "NAME" or "NAME.EXT"); a folder keeps no extension unless it had a short one.
std::pair<std::string, std::string> ShortName(const std::string& longName, bool folder,
                                              const std::vector<std::string>& taken);
// UTF-8 to code page 850 (unknown characters become "?"), CRLF to LF.
std::string Utf8ToCp850(const std::string& text);

}  // namespace talvoret::service
