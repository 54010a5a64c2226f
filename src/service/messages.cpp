// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/messages.h"

#include <algorithm>

#include "protocol/file_digest.h"
#include "protocol/packed_int.h"

namespace talvoret::service {

// Encodes into a local buffer, then appends exactly the count of bytes the encoder returned. The
// explicit length matters because a zero byte in the encoding would end a plain C string early.
void AppendPackedInt(std::string& out, uint32_t value) {
  uint8_t buffer[protocol::kMaxPackedIntLength + 1];
  const int n = protocol::EncodePackedInt(buffer, value);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

std::string PackedInt(uint32_t value) {
  std::string s;
  AppendPackedInt(s, value);
  return s;
}

// Cuts first, then pads, so the field is 11 bytes whatever the input: "INDEX" with "TXT" gives
// five letters, three NULs and three letters. The NULs survive because whole strings are appended.
void AppendNameField(std::string& out, const std::string& name, const std::string& ext) {
  std::string n = name.substr(0, 8), e = ext.substr(0, 3);
  n.resize(8, '\0');
  e.resize(3, '\0');
  out += n;
  out += e;
}

// The packed numbers vary in length, so a reader finds each later field only by decoding those
// before it. Adding or reordering a field shifts all that follow.
std::string IdentificationMessage(const BankIdentity& identity, const Catalogue& catalogue) {
  std::string m = identity.bankId.substr(0, 12);
  m.resize(12, '\0');
  const uint32_t entries = static_cast<uint32_t>(catalogue.size());
  AppendPackedInt(m, entries);  // two numbers the client skips
  AppendPackedInt(m, 0);
  AppendPackedInt(m, static_cast<uint32_t>(catalogue.newsStamp()));
  AppendNameField(m, identity.fileName, identity.fileExt);
  const CatalogueEntry* top = catalogue.FindLive(catalogue.topFolderId());
  // The configured folder wins, then the catalogue's own start folder, then its top folder; 0
  // means not set.
  uint32_t startId = identity.startFolderId != 0      ? identity.startFolderId
                     : catalogue.startFolderId() != 0 ? catalogue.startFolderId()
                                                      : catalogue.topFolderId();
  const CatalogueEntry* start = catalogue.FindLive(startId);
  // An id that is not live, or that names something other than a folder, falls back to the top
  // entry, which may itself be null.
  if (start == nullptr || !(start->kind & kKindFolder)) {
    start = top;
    startId = catalogue.topFolderId();
  }
  // Top first, then start. A null entry still writes id 0, size 0 and 11 NULs, so the fields after
  // it keep their order.
  for (const CatalogueEntry* e : {top, start}) {
    AppendPackedInt(m, e ? e->id : 0);
    AppendPackedInt(m, e ? e->size : 0);
    AppendNameField(m, e ? e->name : "", e ? e->ext : "");
  }
  // The flags share one byte: allowKeep and waitForEnd without a digest offer give 3.
  m += static_cast<char>((identity.allowKeep ? 1 : 0) | (identity.waitForEnd ? 2 : 0) |
                         (identity.offersDigest ? protocol::kIdentificationOffersDigest : 0));
  AppendPackedInt(m, static_cast<uint32_t>(catalogue.bankStamp()));
  return m;
}

// After the packed id, the next byte tells the forms apart: zero for the short form, while the
// full form has 0x40 set there. The short form takes its kind from the item, the full form from
// the catalogue entry.
std::string DirectoryEntryBytes(const DirectoryItem& item, bool withDates) {
  std::string out;
  const CatalogueEntry& e = *item.entry;
  AppendPackedInt(out, e.id);
  if (item.form == DirectoryItem::Form::Short) {
    out += '\0';
    out += static_cast<char>(item.kind & 0x3F);
    return out;
  }
  // The length is stored minus one, so a name needs at least one character; "_" stands in for an
  // empty one.
  const std::string name = e.name.empty() ? std::string("_") : e.name.substr(0, 8);
  const std::string ext = e.ext.substr(0, 3);
  const bool dated = withDates && e.date != 0;
  // Bits 2 to 4 hold the name length minus one, bits 0 and 1 the extension length, and 0x20
  // announces a date. "INDEX" with "TXT" and a date gives 0x40 + 0x10 + 0x03 + 0x20 = 0x73.
  out += static_cast<char>(0x40 | ((name.size() - 1) << 2) | ext.size() | (dated ? 0x20 : 0));
  out += name;
  out += ext;
  out += static_cast<char>(e.kind & 0x3F);
  AppendPackedInt(out, e.size);
  // Follows the same `dated` as the 0x20 bit, so flag and field agree.
  if (dated) AppendPackedInt(out, e.date);
  return out;
}

// The ids follow one another without a count or separator; an empty list gives an empty string.
std::string NewsBytes(const std::vector<uint32_t>& ids) {
  std::string out;
  for (uint32_t id : ids) AppendPackedInt(out, id);
  return out;
}

}  // namespace talvoret::service
