// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The catalogue of the current service: a tree of folders and files known by
// the server's 32-bit numbers, its bank file on disk, and the handlers of the
// server's catalogue messages.

#include <absl/container/btree_set.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/buffered_files.h"
#include "platform/transfer_state.h"
#include "receive/catalogue_handlers.h"
#include "receive/transfer_port.h"
#include "shell/settings.h"

namespace talvoret::bank {

enum KindBits : uint8_t {
  KindFolder = 0x01,
  KindFile = 0x02,
  KindHasDescription = 0x04,
  KindRemoved = 0x08,  // short directory entries only
  // The client's own bits; the server's messages carry the low 6 only.
  KindContentCurrent = 0x40,
  KindDescriptionCurrent = 0x80,
};

// OpenFolder's argument for "the parent of the current folder".
inline constexpr uint32_t kParentFolderId = 0xFFFFFFFF;

inline constexpr int kCompleteSubtree = 1;  // whole subtree with descriptions
inline constexpr int kCompleteFolder = 2;   // the folder and its direct entries

// An entry's description: none, or its text. Held through a pointer, so
// that the many entries without one pay eight bytes, not an empty string.
class Description {
 public:
  Description() = default;
  Description(const Description& other) { *this = other; }
  Description& operator=(const Description& other) {
    if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  Description(Description&&) noexcept = default;
  Description& operator=(Description&&) noexcept = default;
  Description& operator=(std::string text) {
    if (text_) {
      *text_ = std::move(text);
    } else {
      text_ = std::make_unique<std::string>(std::move(text));
    }
    return *this;
  }
  Description& operator=(const char* text) { return *this = std::string(text); }
  Description& operator=(std::nullopt_t) {
    reset();
    return *this;
  }

  bool has_value() const { return text_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  std::string& operator*() { return *text_; }
  const std::string& operator*() const { return *text_; }
  std::string* operator->() { return text_.get(); }
  const std::string* operator->() const { return text_.get(); }
  std::string& emplace() { return *(text_ = std::make_unique<std::string>()); }
  void reset() { text_.reset(); }
  operator std::optional<std::string>() const {
    return text_ ? std::optional<std::string>(*text_) : std::nullopt;
  }

  friend bool operator==(const Description& d, std::string_view text) {
    return d.text_ && *d.text_ == text;
  }
  friend bool operator==(const Description& d, const std::string& text) {
    return d == std::string_view(text);
  }
  friend bool operator==(const Description& d, const char* text) {
    return d == std::string_view(text);
  }
  friend bool operator==(const Description& d, const std::optional<std::string>& text) {
    return d.has_value() == text.has_value() && (!d.text_ || *d.text_ == *text);
  }

 private:
  std::unique_ptr<std::string> text_;
};

struct BankEntry {
  uint32_t id = 0;
  // A folder holding fewer entries than its size announced when its bank was
  // loaded (a cut or damaged file): its whole content is fetched again.
  // Beside the id, where it costs no room.
  bool incomplete = false;
  BankEntry* next = nullptr;   // next greater id
  std::array<char, 8> name{};  // NUL after a shorter name; none when 8 long
  std::array<char, 3> ext{};
  uint8_t kind = 0;
  int32_t size = 0;
  BankEntry* parent = nullptr;
  BankEntry* firstChild = nullptr;  // newest first
  BankEntry* nextSibling = nullptr;
  BankEntry* previousSibling = nullptr;  // unlinking without a walk
  // Bytes of the server's OEM character set, lines separated by LF.
  Description description;
  int32_t folderStamp = 0;
  int32_t date = 0;  // seconds since 1970, 0 = none
};

// "%.8s.%.3s", or "%.8s" when the extension is empty; both stop at a NUL.
std::string FormatFileName(std::string_view name, std::string_view ext);
std::string FormatFileName(const std::array<char, 8>& name, const std::array<char, 3>& ext);

// Empties the download list, whose rows name entries of a dropped bank.
class DownloadListClearer {
 public:
  virtual ~DownloadListClearer() = default;
  virtual void ClearList() = 0;
};

class Bank : public receive::CatalogueHandlers {
 public:
  // `transfer` is the program's transfer state: a fetch cut short sets its
  // AbortFlag, which also stops a walk of the catalogue.
  Bank(BufferedFiles& files, const shell::Settings& settings, platform::TransferState& transfer);
  ~Bank() override;
  Bank(const Bank&) = delete;
  Bank& operator=(const Bank&) = delete;

  // The receive loop, once it exists; without it nothing is fetched.
  void SetTransferPort(receive::TransferPort* port) { port_ = port; }
  // Whether ConnectedFlag is set.
  void SetConnectedQuery(std::function<bool()> connected) { connected_ = std::move(connected); }
  void SetDownloadList(DownloadListClearer* list) { downloadList_ = list; }

  // Tree.
  void InitBank();
  void PutEntry(uint32_t id, std::string_view name, std::string_view ext, uint8_t kind,
                int32_t size, int32_t date);
  BankEntry* FindEntry(uint32_t id);
  void RemoveEntry(uint32_t id);
  void ClearBank();
  uint32_t OpenFolder(uint32_t id);
  uint32_t NextSiblingId(uint32_t id);
  // Copies the stored bytes (no terminator); -1 leaves the outputs untouched.
  int16_t GetEntryName(uint32_t id, std::array<char, 8>& name, std::array<char, 3>& ext,
                       uint8_t& kind);
  int32_t EntrySize(uint32_t id);
  int32_t EntryDate(uint32_t id);
  // Empty for an id that no entry has.
  std::string EntryFileName(uint32_t id);
  std::optional<std::string> GetDescription(uint32_t id);
  // Whether what the bank holds of the folder is known to lack entries, as
  // marked at the bank's load.
  bool FolderIncomplete(uint32_t id);
  void CompleteBank(int mode);
  void CompleteFolderById(uint32_t id);

  // Bank file.
  std::string BankFileName();
  // The base name the bank file has on disk: the root's name with whatever
  // could leave the bank directory or cut the path replaced.
  std::string BankBaseName() const;
  int16_t SaveBank();
  void LoadBank();
  // The layouts of SaveBank and LoadBank over any output and input (LoadBank
  // adds keeping a damaged file). ReadBankFrom merges into the tree.
  enum class BankRead { Empty, Damaged, Loaded, LoadedDamaged };
  void WriteBankTo(receive::FileSink& output);
  BankRead ReadBankFrom(BankInput& input);
  void OpenBank(std::string_view baseName);

  // Catalogue messages.
  void OnBankIdentification(const uint8_t* message, size_t length) override;
  void OnDirectoryEntries(const uint8_t* bytes, uint16_t length) override;
  void OnDescriptionText(const uint8_t* bytes, uint16_t length) override;
  void OnNews(const uint8_t* bytes, uint16_t length) override;

  BankEntry& Root() { return root_; }
  // Entries other than the root.
  size_t EntryCount() const { return ids_.size(); }

  // Bank state.
  BankEntry* CurrentFolder = nullptr;
  bool BankModified = false;
  bool BankSaveDisabled = false;
  // The bank file was damaged and no copy of it could be kept: it is never
  // replaced.
  bool KeepBankFile = false;
  // The bank file of this bank could not be read whole (it was said).
  bool BankDamaged = false;
  std::string BankId;  // at most 12 characters
  int32_t BankStamp = 0;
  int32_t ServerBankStamp = 0;
  int32_t ServerNewsStamp = 0;
  uint32_t TopFolderId = 0;
  uint32_t StartFolderId = 0;
  // The connection's service answers file digest requests (identification
  // flags bit 7, our own extension).
  bool ServerOffersDigest = false;
  BankEntry* DescriptionTarget = nullptr;

 private:
  bool Connected() const { return port_ != nullptr && connected_ && connected_(); }
  void ResetRoot();
  void CompleteFolder(uint32_t id, int mode);
  bool WriteBlocks(receive::FileSink& output);
  // Keeps a copy of a bank file that could not be read whole and says so.
  void KeepDamagedBank();
  // Marks every folder that holds fewer entries than its size announces.
  void MarkIncompleteFolders();

  BufferedFiles& files_;
  const shell::Settings& settings_;
  platform::TransferState& transfer_;
  receive::TransferPort* port_ = nullptr;
  std::function<bool()> connected_;
  DownloadListClearer* downloadList_ = nullptr;

  BankEntry root_;
  // The entries live side by side in blocks of the store (a million of them
  // must fit in little memory); a removed entry's place waits in `freed_`
  // for the next one. `ids_` is the id list in ascending order, each key
  // the id above the entry's place in the store (compared without reading
  // the entry); `next` mirrors it for walkers.
  static constexpr uint32_t kStoreBlockBits = 12;
  static constexpr uint32_t kStoreBlock = 1u << kStoreBlockBits;
  static uint64_t KeyOf(uint32_t id, uint32_t place) { return (uint64_t{id} << 32) | place; }
  static uint32_t IdOf(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
  BankEntry* EntryAt(uint64_t key) {
    const auto place = static_cast<uint32_t>(key);
    return &store_[place >> kStoreBlockBits][place & (kStoreBlock - 1)];
  }
  // The first key of `id` or above.
  absl::btree_set<uint64_t>::iterator FirstKeyFrom(uint32_t id);
  // A new entry's place: a freed one again, or the next of the store;
  // nullopt when memory ran out.
  std::optional<uint32_t> NewPlace();

  std::vector<std::unique_ptr<BankEntry[]>> store_;
  uint32_t storeUsed_ = 0;  // places taken in the store, freed ones included
  std::vector<uint32_t> freed_;
  absl::btree_set<uint64_t> ids_;
  BankEntry* lookupCache_ = nullptr;
};

}  // namespace talvoret::bank
