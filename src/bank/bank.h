#pragma once
// The catalogue of the current service: a tree of folders and files known by
// the server's 32-bit numbers, its bank file on disk, and the handlers of the
// server's catalogue messages.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bank/buffered_files.h"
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

struct BankEntry {
  uint32_t id = 0;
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
  std::optional<std::string> description;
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
  // `abortFlag` is the transfer's AbortFlag, shared with the progress code.
  Bank(BufferedFiles& files, const shell::Settings& settings, int16_t& abortFlag);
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
  void CompleteBank(int mode);
  void CompleteFolderById(uint32_t id);

  // Bank file.
  std::string BankFileName();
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
  size_t EntryCount() const { return entries_.size(); }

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

  BufferedFiles& files_;
  const shell::Settings& settings_;
  int16_t& abortFlag_;
  receive::TransferPort* port_ = nullptr;
  std::function<bool()> connected_;
  DownloadListClearer* downloadList_ = nullptr;

  BankEntry root_;
  // The id list in ascending order; `next` mirrors it for walkers.
  std::map<uint32_t, std::unique_ptr<BankEntry>> entries_;
  BankEntry* lookupCache_ = nullptr;
};

}  // namespace talvoret::bank
