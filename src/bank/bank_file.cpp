// SPDX-License-Identifier: GPL-3.0-or-later

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "bank/bank.h"
#include "bank/name_field.h"

namespace talvoret::bank {
namespace {

constexpr char kMagic[4] = {'T', 'L', 'V', '!'};
constexpr int16_t kVersion = 512;
constexpr size_t kHeaderSize = 22;
constexpr size_t kRecordSize = 24;
constexpr size_t kOldRecordSize = 20;
constexpr size_t kBlockHeaderSize = 10;
constexpr int32_t kMaxBlockCount = 32767;
constexpr size_t kMaxDescription = 32767;

void Put16(uint8_t* at, int16_t value) {
  const auto v = static_cast<uint16_t>(value);
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

int16_t Get16(const uint8_t* at) {
  return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

void EncodeRecord(uint8_t* at, const BankEntry& entry) {
  Put32(at, entry.id);
  std::memcpy(at + 4, entry.name.data(), 8);
  std::memcpy(at + 12, entry.ext.data(), 3);
  at[15] = entry.kind;
  Put32(at + 16, static_cast<uint32_t>(entry.size));
  Put32(at + 20, static_cast<uint32_t>(entry.date));
}

// A name field of the file, cut at its first NUL.
std::string_view FieldView(const uint8_t* at, size_t width) {
  size_t n = 0;
  while (n < width && at[n] != 0) ++n;
  return {reinterpret_cast<const char*>(at), n};
}

// The server names the bank file: nothing it sends may leave the bank
// directory or cut the path short.
void AppendSafe(std::string& path, std::string_view part) {
  for (char c : part) {
    const auto u = static_cast<unsigned char>(c);
    path += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
  }
}

// The descriptions of a folder come in the order of its records, which
// loading put in its chain the other way round: the next described entry is
// a few steps from the last. Only an entry of the bank is in a chain, so one
// found there is the one the id list holds.
BankEntry* FindNear(Bank& bank, BankEntry* from, uint32_t id) {
  constexpr int kSteps = 32;
  BankEntry* back = from;
  BankEntry* ahead = from;
  for (int i = 0; i < kSteps && (back != nullptr || ahead != nullptr); ++i) {
    if (back != nullptr) {
      if (back->id == id) return back;
      back = back->previousSibling;
    }
    if (ahead != nullptr) {
      if (ahead->id == id) return ahead;
      ahead = ahead->nextSibling;
    }
  }
  return bank.FindEntry(id);
}

}  // namespace

std::string Bank::BankBaseName() const {
  std::string base;
  AppendSafe(base, FieldView(reinterpret_cast<const uint8_t*>(root_.name.data()), 8));
  return base;
}

std::string Bank::BankFileName() {
  std::string path = settings_.Bnkdir;
  if (!path.empty() && path.back() != '/') path += '/';
  const std::string_view ext = FieldView(reinterpret_cast<const uint8_t*>(root_.ext.data()), 3);
  path += BankBaseName();
  path += '.';
  AppendSafe(path, ext);
  return path;
}

// Stops at the first write that fails. Walks without recursion: a tree read
// from a file can be arbitrarily deep.
bool Bank::WriteBlocks(receive::FileSink& output) {
  uint8_t header[kBlockHeaderSize];
  uint8_t record[kRecordSize];
  auto writeOwnBlocks = [&](const BankEntry& folder) {
    int32_t count = 0;
    for (const BankEntry* c = folder.firstChild; c != nullptr; c = c->nextSibling) ++count;
    // A count must stay positive in 16 bits: a large folder takes several
    // entry blocks, which the reader merges.
    const BankEntry* child = folder.firstChild;
    while (child != nullptr) {
      const int32_t n = count > kMaxBlockCount ? kMaxBlockCount : count;
      count -= n;
      Put32(header, folder.id);
      Put16(header + 4, static_cast<int16_t>(n));
      Put32(header + 6, static_cast<uint32_t>(folder.folderStamp));
      if (output.WriteOutput(header, kBlockHeaderSize) != 0) return false;
      for (int32_t i = 0; i < n; ++i, child = child->nextSibling) {
        EncodeRecord(record, *child);
        if (output.WriteOutput(record, kRecordSize) != 0) return false;
      }
    }
    for (const BankEntry* c = folder.firstChild; c != nullptr; c = c->nextSibling) {
      if ((c->kind & KindHasDescription) == 0 || !c->description) continue;
      const size_t length = c->description->size();
      if (length == 0 || length > kMaxDescription) continue;
      Put32(header, c->id);
      Put16(header + 4, static_cast<int16_t>(-static_cast<int32_t>(length)));
      Put32(header + 6, static_cast<uint32_t>(folder.folderStamp));
      if (output.WriteOutput(header, kBlockHeaderSize) != 0) return false;
      if (output.WriteOutput(reinterpret_cast<const uint8_t*>(c->description->data()),
                             static_cast<int32_t>(length)) != 0) {
        return false;
      }
    }
    return true;
  };

  if (!writeOwnBlocks(root_)) return false;
  // Per level, the next child to look at for a folder to descend into.
  std::vector<const BankEntry*> pending{root_.firstChild};
  while (!pending.empty()) {
    const BankEntry*& at = pending.back();
    while (at != nullptr && (at->kind & KindFolder) == 0) at = at->nextSibling;
    if (at == nullptr) {
      pending.pop_back();
      continue;
    }
    const BankEntry* folder = at;
    at = at->nextSibling;
    if (!writeOwnBlocks(*folder)) return false;
    pending.push_back(folder->firstChild);
  }
  return true;
}

int16_t Bank::SaveBank() {
  if (!BankModified || BankSaveDisabled) return 0;
  if (KeepBankFile) return -1;
  const std::string path = BankFileName();
  // No failure leaves a truncated bank behind: the old one stays.
  if (files_.OpenOutputFile(path, ReplaceWhole) != 0) return -1;
  WriteBankTo(files_);
  if (files_.CloseOutputFile() != 0) return -1;
  BankModified = false;
  return 0;
}

void Bank::WriteBankTo(receive::FileSink& output) {
  uint8_t header[kHeaderSize] = {};
  std::memcpy(header, kMagic, 4);
  Put16(header + 4, kVersion);
  std::memcpy(header + 6, BankId.data(), BankId.size() < 12 ? BankId.size() : 12);
  Put32(header + 18, static_cast<uint32_t>(ServerBankStamp));
  uint8_t record[kRecordSize];
  EncodeRecord(record, root_);
  if (output.WriteOutput(header, kHeaderSize) == 0 &&
      output.WriteOutput(record, kRecordSize) == 0) {
    WriteBlocks(output);
  }
}

void Bank::LoadBank() {
  const std::string path = BankFileName();
  files_.OpenInputFile(path);
  if (const int error = files_.InputError(); error != 0 && error != ENOENT) {
    // There but not readable (a FIFO, a device, no permission): it is never
    // replaced by what this run holds.
    BankId.clear();
    KeepBankFile = true;
    files_.ui().ShowMessage({"Le fichier de banque \"" + path + "\" n'a pas pu être lu (" +
                                 platform::ErrorText(error) + "); il ne sera pas modifié.",
                             "Talvoret", platform::Icon::Exclamation, platform::Buttons::Ok,
                             platform::Owner::MainWindow});
    return;
  }
  const BankRead read = ReadBankFrom(files_);
  files_.CloseInputFile();
  // Only sizes read from the file announce entries it should have held.
  if (read == BankRead::Loaded || read == BankRead::LoadedDamaged) MarkIncompleteFolders();
  if (read == BankRead::Loaded || read == BankRead::LoadedDamaged) BankModified = false;
  if (read == BankRead::Damaged || read == BankRead::LoadedDamaged) KeepDamagedBank();
}

Bank::BankRead Bank::ReadBankFrom(BankInput& input) {
  uint8_t header[kHeaderSize] = {};
  const int32_t got = input.ReadInput(header, kHeaderSize);
  if (got != static_cast<int32_t>(kHeaderSize) || std::memcmp(header, kMagic, 4) != 0) {
    BankId.clear();
    // Missing or empty: a new bank. Anything else is not one this program
    // can read.
    return got > 0 ? BankRead::Damaged : BankRead::Empty;
  }
  BankId.assign(FieldView(header + 6, 12));
  BankStamp = static_cast<int32_t>(Get32(header + 18));
  const bool dated = Get16(header + 4) >= kVersion;
  const auto recordSize = static_cast<int32_t>(dated ? kRecordSize : kOldRecordSize);

  uint8_t record[kRecordSize] = {};
  if (input.ReadInput(record, recordSize) != recordSize || Get32(record) != 0) {
    return BankRead::Damaged;
  }
  CopyField(root_.name, FieldView(record + 4, 8));
  CopyField(root_.ext, FieldView(record + 12, 3));
  root_.kind = record[15];
  root_.size = static_cast<int32_t>(Get32(record + 16));
  if (dated) root_.date = static_cast<int32_t>(Get32(record + 20));

  uint8_t block[kBlockHeaderSize];
  std::unique_ptr<uint8_t[]> records;
  BankEntry* described = nullptr;  // the entry of the last description read
  bool intact = true;
  for (;;) {
    const int32_t got = input.ReadInput(block, kBlockHeaderSize);
    if (got != kBlockHeaderSize) {
      if (got > 0) intact = false;
      break;
    }
    const uint32_t id = Get32(block);
    const int16_t count = Get16(block + 4);
    BankEntry* entry = count > 0 ? FindEntry(id) : FindNear(*this, described, id);
    if (entry == nullptr) {
      intact = false;
      break;
    }
    if (count > 0) {
      CurrentFolder = entry;
      described = nullptr;
      entry->folderStamp = static_cast<int32_t>(Get32(block + 6));
      // The block's records in one read: a folder may hold thousands.
      if (!records) {
        try {
          records = std::make_unique_for_overwrite<uint8_t[]>(kMaxBlockCount * kRecordSize);
        } catch (const std::bad_alloc&) {
          intact = false;
          break;
        }
      }
      const int32_t got = input.ReadInput(records.get(), count * recordSize);
      const int32_t whole = got > 0 ? got / recordSize : 0;
      for (int32_t i = 0; i < whole; ++i) {
        const uint8_t* at = records.get() + static_cast<size_t>(i) * static_cast<size_t>(recordSize);
        PutEntry(Get32(at), FieldView(at + 4, 8), FieldView(at + 12, 3), at[15],
                 static_cast<int32_t>(Get32(at + 16)),
                 dated ? static_cast<int32_t>(Get32(at + 20)) : 0);
      }
      if (whole < count) intact = false;
    } else {
      described = entry;
      const int32_t length = -static_cast<int32_t>(count);
      if (count == INT16_MIN) {
        intact = false;
        break;
      }
      // Read straight into the entry's text: a bank holds tens of megabytes
      // of them.
      std::string text;
      try {
        text.resize(static_cast<size_t>(length));
      } catch (const std::bad_alloc&) {
        intact = false;
        break;
      }
      if (length > 0 &&
          input.ReadInput(reinterpret_cast<uint8_t*>(text.data()), length) != length) {
        intact = false;
        break;
      }
      // The text is NUL-terminated in memory: anything after a NUL is not part of it.
      if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
        text.resize(static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
      }
      try {
        entry->description = std::move(text);
      } catch (const std::bad_alloc&) {
        intact = false;
        break;
      }
    }
    if (!intact) break;
  }
  return intact ? BankRead::Loaded : BankRead::LoadedDamaged;
}

void Bank::MarkIncompleteFolders() {
  const auto mark = [](BankEntry& folder) {
    if ((folder.kind & KindFolder) == 0) return;
    int64_t held = 0;
    for (const BankEntry* child = folder.firstChild; child != nullptr; child = child->nextSibling) {
      ++held;
    }
    folder.incomplete = held < folder.size;
  };
  mark(root_);
  // In the order of the store, which is the order of memory; a removed
  // entry's place holds a blank entry, which is no folder.
  for (uint32_t place = 0; place < storeUsed_; ++place) {
    mark(store_[place >> kStoreBlockBits][place & (kStoreBlock - 1)]);
  }
}

void Bank::KeepDamagedBank() {
  const std::string path = BankFileName();
  const std::string copy = path + ".bak";
  std::error_code ec;
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
  // Without a copy the damaged file is never replaced.
  KeepBankFile = static_cast<bool>(ec);
  BankDamaged = true;
  files_.ui().ShowMessage(
      {"Le fichier de banque \"" + path + "\" est endommagé: seule sa partie lisible est " +
           "chargée. " +
           (ec ? std::string("Aucune copie n'a pu en être faite: il ne sera pas modifié.")
               : "Une copie du fichier est gardée dans \"" + copy + "\"."),
       "Talvoret", platform::Icon::Exclamation, platform::Buttons::Ok,
       platform::Owner::MainWindow});
}

void Bank::OpenBank(std::string_view baseName) {
  const std::string_view name = FieldView(reinterpret_cast<const uint8_t*>(baseName.data()),
                                          baseName.size() < 8 ? baseName.size() : 8);
  if (name == FieldView(reinterpret_cast<const uint8_t*>(root_.name.data()), 8)) return;
  ClearBank();
  CopyField(root_.name, name);
  CopyField(root_.ext, "BNK");
  LoadBank();
}

}  // namespace talvoret::bank
