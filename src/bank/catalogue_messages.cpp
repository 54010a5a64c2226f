// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstring>
#include <new>

#include "bank/bank.h"
#include "bank/name_field.h"
#include "protocol/file_digest.h"
#include "protocol/packed_int.h"

namespace talvoret::bank {
namespace {

// Reads a message field by field, never beyond its length; once a field does
// not fit, every later read fails too.
class MessageReader {
 public:
  MessageReader(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}

  bool AtEnd() const { return position_ >= length_; }
  bool ok() const { return ok_; }

  uint32_t Number() {
    uint32_t value = 0;
    if (!ok_) return 0;
    const int n = protocol::DecodePackedIntBounded(bytes_ + position_, length_ - position_, &value);
    if (n <= 0) {
      ok_ = false;
      return 0;
    }
    position_ += static_cast<size_t>(n);
    return value;
  }

  uint8_t Byte() {
    if (!ok_ || position_ >= length_) {
      ok_ = false;
      return 0;
    }
    return bytes_[position_++];
  }

  // `count` bytes, cut at a NUL inside them.
  std::string_view Text(size_t count) {
    if (!ok_ || length_ - position_ < count) {
      ok_ = false;
      return {};
    }
    const auto* start = reinterpret_cast<const char*>(bytes_ + position_);
    position_ += count;
    size_t n = 0;
    while (n < count && start[n] != '\0') ++n;
    return {start, n};
  }

 private:
  const uint8_t* bytes_;
  size_t length_;
  size_t position_ = 0;
  bool ok_ = true;
};

struct NameField {
  std::string_view name;
  std::string_view ext;
};

NameField ReadNameField(MessageReader& reader) {
  NameField field;
  field.name = reader.Text(8);
  field.ext = reader.Text(3);
  return field;
}

struct FolderField {
  uint32_t id = 0;
  int32_t size = 0;
  NameField name;
};

FolderField ReadFolder(MessageReader& reader) {
  FolderField folder;
  folder.id = reader.Number();
  folder.size = static_cast<int32_t>(reader.Number());
  folder.name = ReadNameField(reader);
  return folder;
}

}  // namespace

// The whole message is read before anything changes: a message cut short is
// refused rather than half applied (which could switch banks on garbage).
void Bank::OnBankIdentification(const uint8_t* message, size_t length) {
  MessageReader reader(message, length);
  const std::string_view identity = reader.Text(12);
  reader.Number();
  reader.Number();
  const auto newsStamp = static_cast<int32_t>(reader.Number());
  const NameField bankName = ReadNameField(reader);
  const FolderField top = ReadFolder(reader);
  const FolderField start = ReadFolder(reader);
  const uint8_t flags = reader.Byte();
  const auto bankStamp = static_cast<int32_t>(reader.Number());
  if (!reader.ok()) return;

  const std::string kept(identity);
  const bool sameBank = kept == BankId;
  if (!sameBank) {
    SaveBank();
    ClearBank();
  }
  BankId = kept;
  ServerNewsStamp = newsStamp;
  if (!sameBank) {
    CopyUpperName(root_.name, bankName.name);
    CopyUpperName(root_.ext, bankName.ext);
  }
  TopFolderId = top.id;
  if (!sameBank) PutEntry(top.id, top.name.name, top.name.ext, KindFolder, top.size, 0);
  StartFolderId = start.id;
  if (!sameBank) PutEntry(start.id, start.name.name, start.name.ext, KindFolder, start.size, 0);
  BankSaveDisabled = (flags & 0x01) == 0;
  ServerOffersDigest = (flags & protocol::kIdentificationOffersDigest) != 0;
  if ((flags & 0x02) != 0 && port_ != nullptr) {
    // Nothing carries StreamKind 1: this only waits for the server to end.
    port_->ReceiveTransfer(EntryFileName(0), 1);
  }
  ServerBankStamp = bankStamp;
  if (!sameBank) LoadBank();
  BankId = kept;
}

// Each entry is read whole before it is applied; one that runs past the end
// of the message is dropped.
void Bank::OnDirectoryEntries(const uint8_t* bytes, uint16_t length) {
  MessageReader reader(bytes, length);
  while (!reader.AtEnd()) {
    const uint32_t id = reader.Number();
    const uint8_t header = reader.Byte();
    if ((header & 0x40) != 0) {
      const size_t nameLength = static_cast<size_t>((header >> 2) & 7) + 1;
      const size_t extLength = header & 3;
      const std::string_view name = reader.Text(nameLength);
      const std::string_view ext = reader.Text(extLength);
      const uint8_t kind = reader.Byte() & 0x3F;
      const auto size = static_cast<int32_t>(reader.Number());
      const auto date = (header & 0x20) != 0 ? static_cast<int32_t>(reader.Number()) : 0;
      if (!reader.ok()) return;
      PutEntry(id, name, ext, kind, size, date);
    } else {
      const uint8_t kind = reader.Byte() & 0x3F;
      if (!reader.ok()) return;
      if ((kind & KindRemoved) != 0) {
        RemoveEntry(id);
      } else if (BankEntry* entry = FindEntry(id)) {
        entry->kind = kind;
      }
    }
  }
}

void Bank::OnDescriptionText(const uint8_t* bytes, uint16_t length) {
  if (DescriptionTarget == nullptr) return;
  size_t n = 0;
  while (n < length && bytes[n] != 0) ++n;
  try {
    if (!DescriptionTarget->description) DescriptionTarget->description.emplace();
    DescriptionTarget->description->append(reinterpret_cast<const char*>(bytes), n);
  } catch (const std::bad_alloc&) {
    // The chunk is lost; the text received so far stays.
  }
}

void Bank::OnNews(const uint8_t* bytes, uint16_t length) {
  MessageReader reader(bytes, length);
  while (!reader.AtEnd()) {
    const uint32_t id = reader.Number();
    if (!reader.ok()) return;
    if (BankEntry* entry = FindEntry(id)) entry->kind &= static_cast<uint8_t>(~KindContentCurrent);
  }
}

}  // namespace talvoret::bank
