// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bank/bank_fixture.h"

namespace talvoret::bank {
namespace {

using talvoret::testing::BankTest;
using talvoret::testing::Bytes;
using talvoret::testing::FileExists;
using talvoret::testing::ReadWholeFile;
using talvoret::testing::WriteWholeFile;

// The value is made unsigned before the shift so that a negative count gives its two's-complement
// bytes: -5 is 0xFFFB and is written as FB FF.
void Le16(Bytes& out, int16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
}
// Lowest byte first: 0x01020304 is written as 04 03 02 01.
void Le32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Writes exactly width bytes: short text is filled up with zeros, long text is cut, and a text
// that fills the field has no terminator.
void Field(Bytes& out, std::string_view text, size_t width) {
  for (size_t i = 0; i < width; ++i)
    out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}
// Takes 4 + 2 + 12 + 4 = 22 bytes, the first term in the file sizes expected below. Version 512
// goes with dated records, 256 with undated ones.
void FileHeader(Bytes& out, int16_t version, std::string_view id, int32_t stamp) {
  Field(out, "TLV!", 4);
  Le16(out, version);
  Field(out, id, 12);
  Le32(out, static_cast<uint32_t>(stamp));
}
// A dated record takes 4 + 8 + 3 + 1 + 4 + 4 = 24 bytes; without the date, as in the old layout,
// it takes 20.
void Record(Bytes& out, uint32_t id, std::string_view name, std::string_view ext, uint8_t kind,
            int32_t size, int32_t date, bool dated = true) {
  Le32(out, id);
  Field(out, name, 8);
  Field(out, ext, 3);
  out.push_back(kind);
  Le32(out, static_cast<uint32_t>(size));
  if (dated) Le32(out, static_cast<uint32_t>(date));
}
// Ten bytes whose count decides what follows: a positive count is a number of records in folder
// id, a negative one is the length of a description of entry id, and zero is an empty description.
void BlockHeader(Bytes& out, uint32_t id, int16_t count, int32_t stamp) {
  Le32(out, id);
  Le16(out, count);
  Le32(out, static_cast<uint32_t>(stamp));
}

// Tests saving and loading against files built byte by byte with the helpers above, so that a
// mistake shared by the bank's writer and reader would still show.
class BankFileTest : public BankTest {
 protected:
  // The bank's file is named after entry 0, so this comes before BankPath(), and again after
  // ClearBank() when the same file is to be loaded.
  void NameBank(std::string_view name) { bank.PutEntry(0, name, "BNK", KindFolder, 1, 0); }
  std::string BankPath() { return Path(Name(0)); }
  // Temporary files of a replacement are hidden files beside the bank.
  std::vector<std::string> LeftoversBesideTheBank() {
    std::vector<std::string> names;
    const auto dir = std::filesystem::path(BankPath()).parent_path();
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
      const std::string name = item.path().filename().string();
      if (name.front() == '.' || name.ends_with(".tmp")) names.push_back(name);
    }
    return names;
  }
};

// Fixes the order of the file: header, root record, the root's block, then the blocks of its
// children, with a description right after the records of the folder that holds it.
TEST_F(BankFileTest, SavesTheDocumentedLayout) {
  NameBank("MIRVO");
  bank.BankId = "MIRVO-BANK-1";
  // The header is written from the server's stamp; loading puts it in BankStamp.
  bank.ServerBankStamp = 0x01020304;
  PutUnder(0, 5, "A", "", KindFolder | KindContentCurrent, 2);
  PutUnder(0, 7, "B", "", KindFolder, 0);
  PutUnder(5, 9, "X", "ZIP", KindFile | KindHasDescription | KindDescriptionCurrent, 1000, 77);
  // The folder's stamp goes into the header of its own block and also into that of its file's
  // description.
  bank.FindEntry(5)->folderStamp = 300;
  bank.FindEntry(9)->description = "hello";
  ASSERT_EQ(bank.SaveBank(), 0);
  EXPECT_FALSE(bank.BankModified);

  Bytes expected;
  FileHeader(expected, 512, "MIRVO-BANK-1", 0x01020304);
  Record(expected, 0, "MIRVO", "BNK", KindFolder, 1, 0);
  BlockHeader(expected, 0, 2, 0);
  // Entries are written newest first, so 7 comes before 5. Folder 7 is empty and gets no block of
  // its own.
  Record(expected, 7, "B", "", KindFolder, 0, 0);
  Record(expected, 5, "A", "", KindFolder | KindContentCurrent, 2, 0);
  BlockHeader(expected, 5, 1, 300);
  Record(expected, 9, "X", "ZIP", KindFile | KindHasDescription | KindDescriptionCurrent, 1000, 77);
  // The length of "hello", negated, marks the block as a description.
  BlockHeader(expected, 9, -5, 300);
  for (char c : std::string("hello")) expected.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(ReadWholeFile(Path("MIRVO.BNK")), expected);
  EXPECT_EQ(LeftoversBesideTheBank(), std::vector<std::string>{});
}

// In both cases SaveBank returns 0 without creating a file, so a result of 0 does not prove that
// anything was written. When saving is disabled, the bank also stays marked as modified.
TEST_F(BankFileTest, SavesNothingWhenUnmodifiedOrForbidden) {
  NameBank("MIRVO");
  bank.BankModified = false;
  EXPECT_EQ(bank.SaveBank(), 0);
  EXPECT_FALSE(FileExists(BankPath()));
  bank.BankModified = true;
  bank.BankSaveDisabled = true;
  EXPECT_EQ(bank.SaveBank(), 0);
  EXPECT_FALSE(FileExists(BankPath()));
  EXPECT_TRUE(bank.BankModified);
}

TEST_F(BankFileTest, OnlyDescribedEntriesWithASavableTextAreWritten) {
  NameBank("DESC");
  // Four reasons to write a description or not: no flag, an empty text, a text one byte too long,
  // and the longest one allowed.
  PutUnder(0, 1, "NOFLAG", "", KindFile);
  PutUnder(0, 2, "EMPTY", "", KindFile | KindHasDescription);
  PutUnder(0, 3, "HUGE", "", KindFile | KindHasDescription);
  PutUnder(0, 4, "MAX", "", KindFile | KindHasDescription);
  bank.FindEntry(1)->description = "not written";
  bank.FindEntry(2)->description = "";
  // One byte past the limit. Its negated length would be -32768, the one count that the loader
  // refuses.
  bank.FindEntry(3)->description = std::string(32768, 'h');
  bank.FindEntry(4)->description = std::string(32767, 'm');
  ASSERT_EQ(bank.SaveBank(), 0);
  const Bytes file = ReadWholeFile(BankPath());
  // Header, root record, one block header with four records, then a single description block:
  // MAX's is the only text written.
  EXPECT_EQ(file.size(), 22u + 24 + 10 + 4 * 24 + 10 + 32767);
  bank.ClearBank();
  NameBank("DESC");
  bank.LoadBank();
  EXPECT_EQ(bank.FindEntry(4)->description->size(), 32767u);
  EXPECT_FALSE(bank.FindEntry(1)->description.has_value());
  EXPECT_FALSE(bank.FindEntry(3)->description.has_value());
}

TEST_F(BankFileTest, ClientBitsAndStampsSurviveSaveAndLoad) {
  NameBank("BITS");
  bank.BankId = "BITS-ID";
  bank.ServerBankStamp = 900;
  // The 0x30 adds further bits to the kind; they must come back unchanged.
  PutUnder(0, 5, "FULL", "", KindFolder | KindContentCurrent | 0x30, 3);
  PutUnder(0, 6, "EMPTY", "", KindFolder | KindContentCurrent);
  // The negative date checks that the date field keeps its sign through the file.
  PutUnder(5, 8, "DOC", "TXT", KindFile | KindHasDescription | KindDescriptionCurrent, 12, -5);
  bank.FindEntry(5)->folderStamp = 800;
  bank.FindEntry(6)->folderStamp = 801;
  bank.FindEntry(8)->description = "line1\nline2";
  ASSERT_EQ(bank.SaveBank(), 0);

  bank.ClearBank();
  NameBank("BITS");
  bank.LoadBank();
  EXPECT_EQ(bank.BankId, "BITS-ID");
  EXPECT_EQ(bank.BankStamp, 900);
  EXPECT_FALSE(bank.BankModified);
  EXPECT_EQ(bank.FindEntry(5)->kind, KindFolder | KindContentCurrent | 0x30);
  EXPECT_EQ(bank.FindEntry(5)->folderStamp, 800);
  EXPECT_EQ(bank.FindEntry(6)->kind, KindFolder | KindContentCurrent);
  EXPECT_EQ(bank.FindEntry(6)->folderStamp, 0);  // an empty folder has no block
  EXPECT_EQ(bank.FindEntry(8)->kind, KindFile | KindHasDescription | KindDescriptionCurrent);
  EXPECT_EQ(bank.FindEntry(8)->parent->id, 5u);
  EXPECT_EQ(bank.EntryDate(8), -5);
  EXPECT_EQ(bank.GetDescription(8), "line1\nline2");
  EXPECT_EQ(bank.CurrentFolder->id, 5u);  // the last entry block read
}

TEST_F(BankFileTest, OldLayoutLoadsUndatedAndIsRewrittenNew) {
  Bytes old;
  // Version 256 has records without dates. They load with date 0, and the file is left as it is
  // until something changes.
  FileHeader(old, 256, "OLD", 55);
  Record(old, 0, "OLDBANK", "BNK", KindFolder, 1, 0, false);
  BlockHeader(old, 0, 2, 10);
  Record(old, 3, "F", "ZIP", KindFile, 7, 0, false);
  Record(old, 4, "D", "", KindFolder, 0, 0, false);
  WriteWholeFile(Path("OLDBANK.BNK"), old);
  bank.OpenBank("OLDBANK");
  EXPECT_EQ(bank.BankId, "OLD");
  EXPECT_EQ(bank.BankStamp, 55);
  EXPECT_EQ(bank.EntryCount(), 2u);
  EXPECT_EQ(bank.EntrySize(3), 7);
  EXPECT_EQ(bank.EntryDate(3), 0);
  EXPECT_EQ(bank.Root().folderStamp, 10);
  EXPECT_EQ(bank.SaveBank(), 0);  // unmodified: still the old file
  EXPECT_EQ(ReadWholeFile(Path("OLDBANK.BNK")), old);
  bank.BankId = "OLD";
  // Loading left the root as the current folder, so the new entry goes there; it also marks the
  // bank as modified, without which the save would do nothing.
  bank.PutEntry(9, "NEW", "", KindFile, 1, 0);
  ASSERT_EQ(bank.SaveBank(), 0);
  const Bytes rewritten = ReadWholeFile(Path("OLDBANK.BNK"));
  ASSERT_GE(rewritten.size(), 22u);
  // Bytes 4 and 5 hold the version, low byte first: 00 02 is 512.
  EXPECT_EQ(rewritten[4], 0x00);
  EXPECT_EQ(rewritten[5], 0x02);
  // Each record now takes 24 bytes, dates included, for the root and its three entries.
  EXPECT_EQ(rewritten.size(), 22u + 24 + 10 + 3 * 24);
}

// Loading adds to the tree already in memory: entries missing from the file stay, known ids are
// updated, and new ids are added to the folder their block names.
TEST_F(BankFileTest, LoadingMergesIntoTheTree) {
  NameBank("MERGE");
  PutUnder(0, 5, "A", "", KindFolder);
  PutUnder(5, 6, "KEEP", "", KindFile);
  PutUnder(5, 7, "OLDNAME", "", KindFile, 1, 0);
  bank.FindEntry(7)->description = "kept";
  Bytes file;
  FileHeader(file, 512, "M", 1);
  Record(file, 0, "MERGE", "BNK", KindFolder, 1, 0);
  BlockHeader(file, 5, 2, 33);
  Record(file, 7, "NEWNAME", "", KindFile, 2, 500);
  Record(file, 8, "ADDED", "", KindFile, 3, 600);
  // A count of zero gives the entry a description that is present but empty, which is not the same
  // as having none.
  BlockHeader(file, 6, 0, 33);  // an empty description
  WriteWholeFile(BankPath(), file);
  bank.LoadBank();
  EXPECT_EQ(bank.EntryCount(), 4u);
  EXPECT_EQ(bank.FindEntry(6)->description, "");
  EXPECT_EQ(Name(7), "NEWNAME");
  EXPECT_EQ(bank.EntrySize(7), 2);
  EXPECT_EQ(bank.EntryDate(7), 0);  // updated in place: its date stays
  EXPECT_EQ(bank.FindEntry(7)->description, "kept");
  EXPECT_EQ(bank.FindEntry(8)->parent->id, 5u);
  EXPECT_EQ(bank.EntryDate(8), 600);
  EXPECT_EQ(bank.FindEntry(5)->folderStamp, 33);
}

TEST_F(BankFileTest, OpenBankKeepsTheCurrentBank) {
  NameBank("SAMENAME");
  PutUnder(0, 5, "A", "", KindFolder);
  bank.OpenBank("SAMENAME");
  EXPECT_NE(bank.FindEntry(5), nullptr);
  // The clearer is called when the bank is emptied, so its count tells whether the switch really
  // happened.
  EXPECT_EQ(clearer.clears, 0);
  bank.OpenBank("SAMENAMETAIL");  // compared on 8 characters
  EXPECT_NE(bank.FindEntry(5), nullptr);
  bank.OpenBank("OTHER");
  EXPECT_EQ(bank.FindEntry(5), nullptr);
  EXPECT_EQ(Name(0), "OTHER.BNK");
  // There is no file for OTHER, so the identity of the bank just closed must not be carried over.
  EXPECT_TRUE(bank.BankId.empty());
  EXPECT_EQ(clearer.clears, 1);
}

// Damaged files load what precedes the damage and nothing else.
struct DamageCase {
  const char* name;
  std::function<Bytes()> build;
  std::vector<uint32_t> present;
  std::vector<uint32_t> absent;
  const char* bankId;
  // True when the load got as far as accepting the root record, which clears BankModified;
  // otherwise the mark set by NameBank remains.
  bool modifiedCleared;
};

// The root's block announces three records but just two are written, so a case adds the third
// unless it means the file to end early.
Bytes GoodStart() {
  Bytes b;
  FileHeader(b, 512, "DAMAGED", 9);
  Record(b, 0, "DAMAGE", "BNK", KindFolder, 1, 0);
  BlockHeader(b, 0, 3, 1);
  Record(b, 1, "ONE", "", KindFile | KindHasDescription, 1, 0);
  Record(b, 2, "TWO", "", KindFolder, 1, 0);
  return b;
}

class DamageTable : public BankFileTest, public ::testing::WithParamInterface<DamageCase> {};

// Each file loads into a bank that already has a root with the right name, so the entries found
// afterwards can only have come from the file.
TEST_P(DamageTable, LoadsWhatPrecedes) {
  const DamageCase& c = GetParam();
  NameBank("DAMAGE");
  WriteWholeFile(BankPath(), c.build());
  bank.LoadBank();
  for (uint32_t id : c.present) EXPECT_NE(bank.FindEntry(id), nullptr) << id;
  for (uint32_t id : c.absent) EXPECT_EQ(bank.FindEntry(id), nullptr) << id;
  EXPECT_EQ(bank.BankId, c.bankId);
  EXPECT_EQ(bank.BankModified, !c.modifiedCleared);
  // Entry 1 is flagged as having a description, and two cases damage exactly that block; a partial
  // text must not be kept.
  if (BankEntry* one = bank.FindEntry(1)) {
    EXPECT_FALSE(one->description.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamageTable,
    ::testing::Values(DamageCase{"EndsInsideARecord",
                                 [] {
                                   Bytes b = GoodStart();
                                   Record(b, 3, "THREE", "", KindFile, 1, 0);
                                   // Leaves 19 of the 24 bytes of the third record, which must
                                   // then be dropped whole.
                                   b.resize(b.size() - 5);
                                   return b;
                                 },
                                 {1, 2},
                                 {3},
                                 "DAMAGED",
                                 true},
                      DamageCase{"EndsInsideADescription",
                                 [] {
                                   Bytes b = GoodStart();
                                   Record(b, 3, "THREE", "", KindFile, 1, 0);
                                   // Announces ten bytes of text, but the file ends after three.
                                   BlockHeader(b, 1, -10, 1);
                                   Field(b, "abc", 3);
                                   return b;
                                 },
                                 {1, 2, 3},
                                 {},
                                 "DAMAGED",
                                 true},
                      DamageCase{"MostNegativeCount",
                                 [] {
                                   Bytes b = GoodStart();
                                   Record(b, 3, "THREE", "", KindFile, 1, 0);
                                   // -32768 has no positive counterpart in 16 bits, so it cannot
                                   // be turned into a length. Reading stops there, and the block
                                   // for folder 2, sound in itself, is not reached.
                                   BlockHeader(b, 1, INT16_MIN, 1);
                                   Field(b, "abc", 3);
                                   BlockHeader(b, 2, 1, 1);
                                   Record(b, 4, "FOUR", "", KindFile, 1, 0);
                                   return b;
                                 },
                                 {1, 2, 3},
                                 {4},
                                 "DAMAGED",
                                 true},
                      DamageCase{"UnknownFolder",
                                 [] {
                                   Bytes b = GoodStart();
                                   Record(b, 3, "THREE", "", KindFile, 1, 0);
                                   // No entry has the id 77. The load stops at this block instead
                                   // of skipping it, so FIVE is missing too although its folder
                                   // exists.
                                   BlockHeader(b, 77, 1, 1);
                                   Record(b, 4, "FOUR", "", KindFile, 1, 0);
                                   BlockHeader(b, 2, 1, 1);
                                   Record(b, 5, "FIVE", "", KindFile, 1, 0);
                                   return b;
                                 },
                                 {1, 2, 3},
                                 {4, 5},
                                 "DAMAGED",
                                 true},
                      DamageCase{"RootRecordNotZero",
                                 [] {
                                   Bytes b;
                                   FileHeader(b, 512, "ROOTLESS", 9);
                                   // The first record must have the id 0. The header has been read
                                   // by then, so the bank's id is set, but no entry is taken in.
                                   Record(b, 4, "DAMAGE", "BNK", KindFolder, 1, 0);
                                   BlockHeader(b, 0, 1, 1);
                                   Record(b, 1, "ONE", "", KindFile, 1, 0);
                                   return b;
                                 },
                                 {},
                                 {1, 4},
                                 "ROOTLESS",
                                 false},
                      DamageCase{"NoMagic",
                                 [] {
                                   Bytes b = GoodStart();
                                   // One wrong byte in the magic refuses the whole file, and the
                                   // id stays empty.
                                   b[0] = 'X';
                                   return b;
                                 },
                                 {},
                                 {1, 2},
                                 "",
                                 false},
                      DamageCase{"EndsInsideTheHeader",
                                 [] { return Bytes{'T', 'L', 'V', '!', 0, 2}; },
                                 {},
                                 {1},
                                 "",
                                 false},
                      DamageCase{"Empty", [] { return Bytes{}; }, {}, {1}, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file empties the bank's id but leaves the tree and the modified mark, so a bank built
// in memory can still be saved.
TEST_F(BankFileTest, MissingFileEmptiesTheIdentityOnly) {
  NameBank("NOFILE");
  PutUnder(0, 5, "A", "", KindFolder);
  bank.BankId = "SOMETHING";
  bank.LoadBank();
  EXPECT_TRUE(bank.BankId.empty());
  EXPECT_NE(bank.FindEntry(5), nullptr);
  EXPECT_TRUE(bank.BankModified);
}

TEST_F(BankFileTest, ALargeFolderRoundTrips) {
  NameBank("LARGE");
  PutUnder(0, 1, "BIG", "", KindFolder);
  bank.CurrentFolder = bank.FindEntry(1);
  // Puts 40000 files in one folder. A block's count is a signed 16-bit number, at most 32767, so
  // the folder needs more than one block, and the loader has to join them again.
  for (uint32_t id = 2; id < 40002; ++id)
    bank.PutEntry(id, "F", "", KindFile, static_cast<int32_t>(id), 0);
  ASSERT_EQ(bank.SaveBank(), 0);
  bank.ClearBank();
  NameBank("LARGE");
  bank.LoadBank();
  // The 40000 files and the folder itself; the root is not counted.
  EXPECT_EQ(bank.EntryCount(), 40001u);
  EXPECT_EQ(bank.FindEntry(40001)->parent->id, 1u);
  EXPECT_EQ(bank.EntrySize(40001), 40001);
}

// Descriptions are found near the last one read when they come in the order
// of a folder's records, and anywhere in the bank when they do not.
TEST_F(BankFileTest, DescriptionsReachTheirEntriesInAnyOrder) {
  Bytes b;
  FileHeader(b, 512, "DESCR", 3);
  Record(b, 0, "DESCR", "BNK", KindFolder, 2, 0);
  BlockHeader(b, 0, 2, 1);
  Record(b, 2, "B", "", KindFolder, 40, 0);
  Record(b, 1, "A", "", KindFolder, 80, 0);
  std::vector<uint32_t> described;
  BlockHeader(b, 1, 80, 1);
  // Ids fall from 89 to 10 in this folder and rise from 100 to 139 in the next, so record order
  // and id order agree in one and are opposed in the other.
  for (uint32_t id = 89; id >= 10; --id) Record(b, id, "F", "", KindFile, 1, 0);
  BlockHeader(b, 2, 40, 1);
  for (uint32_t id = 100; id < 140; ++id) Record(b, id, "G", "", KindFile, 1, 0);
  // In the records' order, every third; then the other way; then
  // alternating between the folders, far apart.
  for (uint32_t id = 89; id >= 10; id -= 3) described.push_back(id);
  for (uint32_t id = 100; id < 140; id += 4) described.push_back(id);
  // Runs against the order of the records. These ids were already described by the first loop, so
  // each text here replaces an earlier one.
  for (uint32_t id = 11; id < 89; id += 9) described.push_back(id);
  for (uint32_t i = 0; i < 10; ++i) {
    // Alternates between the folders: 139, 12, 137, 19 and so on, so that consecutive descriptions
    // never lie close together.
    described.push_back(139 - 2 * i);
    described.push_back(12 + 7 * i);
  }
  // A folder can have a description too, and this one belongs to a different block from the
  // entries just described.
  described.push_back(1);
  std::map<uint32_t, std::string> texts;
  for (uint32_t id : described) {
    // The number of texts so far makes a repeated id get a new text: entry 11 first has "D11-26",
    // later "D11-37". A replacement that was lost would therefore show.
    const std::string text = "D" + std::to_string(id) + "-" + std::to_string(texts.size());
    texts[id] = text;  // a later block for the same entry replaces the text
    BlockHeader(b, id, static_cast<int16_t>(-static_cast<int16_t>(text.size())), 1);
    Field(b, text, text.size());
  }
  NameBank("DESCR");
  WriteWholeFile(BankPath(), b);
  bank.LoadBank();
  ASSERT_FALSE(bank.BankDamaged);
  for (uint32_t id : {1u, 2u}) ASSERT_NE(bank.FindEntry(id), nullptr);
  for (uint32_t id = 10; id < 140; ++id) {
    // Ids 90 to 99 were never written.
    if (id >= 90 && id < 100) continue;
    const BankEntry* entry = bank.FindEntry(id);
    ASSERT_NE(entry, nullptr) << id;
    const auto text = texts.find(id);
    if (text == texts.end()) {
      // A text must not land on a neighbour of its entry, so entries without one are checked as
      // well.
      EXPECT_FALSE(entry->description.has_value()) << id;
    } else {
      ASSERT_TRUE(entry->description.has_value()) << id;
      EXPECT_EQ(*entry->description, text->second) << id;
    }
  }
  ASSERT_TRUE(bank.FindEntry(1)->description.has_value());
  EXPECT_EQ(*bank.FindEntry(1)->description, texts[1]);
}

// Each folder becomes the current one and receives the next, giving a chain 20000 deep. Code that
// called itself once per level could run out of stack while saving, loading or walking it.
TEST_F(BankFileTest, DeepTreeRoundTrips) {
  NameBank("DEEP");
  for (uint32_t id = 1; id <= 20000; ++id) {
    bank.PutEntry(id, "D", "", KindFolder, 0, 0);
    bank.CurrentFolder = bank.FindEntry(id);
  }
  ASSERT_EQ(bank.SaveBank(), 0);
  bank.ClearBank();
  NameBank("DEEP");
  bank.LoadBank();
  EXPECT_EQ(bank.EntryCount(), 20000u);
  EXPECT_EQ(bank.FindEntry(20000)->parent->id, 19999u);
  bank.CompleteBank(kCompleteSubtree);  // offline walk of the whole depth
}

TEST_F(BankFileTest, TheServerCannotNameAFileOutsideTheBankDirectory) {
  // The root's name and extension come from the server and make up the file name. Slashes become
  // underscores and the letter is put in upper case, so the dots cannot act as a path.
  bank.PutEntry(0, "../x/..", "/", KindFolder, 1, 0);
  bank.PutEntry(1, "A", "", KindFile, 1, 0);
  EXPECT_EQ(bank.BankFileName(), settings.Bnkdir + ".._X_..._");
  EXPECT_EQ(bank.BankBaseName(), ".._X_..");
  ASSERT_EQ(bank.SaveBank(), 0);
  EXPECT_TRUE(FileExists(Path(".._X_..._")));
}

TEST_F(BankFileTest, AnUncreatableBankIsReportedAndStaysModified) {
  // An ordinary file stands where the bank directory should be, so no file can be created below
  // it.
  WriteWholeFile(Path("plain"), {1});
  settings.Bnkdir = Path("plain") + "/";
  NameBank("MIRVO");
  EXPECT_EQ(bank.SaveBank(), -1);
  EXPECT_TRUE(bank.BankModified);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Impossible d'ouvrir le fichier en écriture");
  EXPECT_EQ(ui.messages[0].caption, settings.Bnkdir + "MIRVO.BNK");
}

TEST_F(BankFileTest, AFailedWriteLeavesThePreviousBankIntact) {
  NameBank("SAFE");
  PutUnder(0, 1, "A", "", KindFolder);
  ASSERT_EQ(bank.SaveBank(), 0);
  const Bytes previous = ReadWholeFile(BankPath());
  // Enough to need several flushes.
  bank.CurrentFolder = bank.FindEntry(1);
  // 4998 records of 24 bytes, about 120 kilobytes, far beyond the limit of 8192 bytes set below.
  for (uint32_t id = 2; id < 5000; ++id) bank.PutEntry(id, "FILE", "ZIP", KindFile, 1, 0);
  // The disk fills up after a few kilobytes: in a child process, since the
  // limit holds for the whole process.
  const auto saveOnAFullDisk = [&] {
    // Crossing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that SaveBank can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = 8192;
    limit.rlim_max = RLIM_INFINITY;
    setrlimit(RLIMIT_FSIZE, &limit);
    // Faults are gathered as text because failed expectations in the child would not reach the
    // parent; the parent sees the exit code and the error output.
    std::string faults;
    if (bank.SaveBank() != -1) faults += "saved; ";
    if (!bank.BankModified) faults += "not modified; ";
    if (ReadWholeFile(BankPath()) != previous) faults += "bank changed; ";
    if (!LeftoversBesideTheBank().empty()) faults += "temporary file left; ";
    if (ui.messages.size() != 1 ||
        ui.messages[0].text != "Un problème est survenu pendant l'écriture du fichier" ||
        ui.messages[0].caption != BankPath()) {
      faults += "message; ";
    }
    std::fputs(faults.c_str(), stderr);
    // Ends the child without running destructors or exit handlers, so the clean-up of the fixture
    // is left to the parent.
    std::_Exit(faults.empty() ? 0 : 1);
  };
  // Passes when the exit code is 0 and nothing was printed. The save ran in the child, so here the
  // bank is still modified and the limit does not apply.
  EXPECT_EXIT(saveOnAFullDisk(), ::testing::ExitedWithCode(0), "^$");
  // Once the space is back, the next save goes through.
  EXPECT_EQ(bank.SaveBank(), 0);
  EXPECT_GT(ReadWholeFile(BankPath()).size(), previous.size());
  EXPECT_EQ(LeftoversBesideTheBank(), std::vector<std::string>{});
}

// A replacement that cannot even begin (the bank's name is taken by a
// folder) is reported as an open failure and touches nothing.
TEST_F(BankFileTest, ABankNameTakenByAFolderIsNotReplaced) {
  NameBank("DIR");
  PutUnder(0, 1, "A", "", KindFolder);
  // Creates the bank's name as a folder with something in it, so it can neither be opened as a
  // file nor be silently removed as an empty directory.
  std::filesystem::create_directories(BankPath() + "/inside");
  EXPECT_EQ(bank.SaveBank(), -1);
  EXPECT_TRUE(bank.BankModified);
  EXPECT_TRUE(std::filesystem::is_directory(BankPath() + "/inside"));
  EXPECT_EQ(LeftoversBesideTheBank(), std::vector<std::string>{});
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Impossible d'ouvrir le fichier en écriture");
}

// A FIFO or a device planted as the bank: the load gives up at once and says
// so, and the thing planted is never replaced. Checked in a child that an
// alarm ends, so that an open waiting for a writer fails the case.
TEST_F(BankFileTest, ABankThatIsNotARegularFileIsRefusedAtOnce) {
  NameBank("FIFO");
  ASSERT_EQ(::mkfifo(BankPath().c_str(), 0600), 0);
  // Gives the bank something to save, so that the later -1 is a refusal and not the 0 of an
  // unmodified bank.
  PutUnder(0, 5, "A", "", KindFolder);
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
  const auto loadAPlantedFifo = [&] {
    ::alarm(5);
    std::string faults;
    bank.LoadBank();
    if (ui.messages.size() != 1 ||
        ui.messages[0].text != "Le fichier de banque \"" + BankPath() +
                                   "\" n'a pas pu être lu (ce n'est pas un fichier ordinaire); "
                                   "il ne sera pas modifié.") {
      faults += "message; ";
    }
    // The failed load must also block saving, or the next save would put a bank file in place of
    // the FIFO.
    if (bank.SaveBank() != -1) faults += "saved over it; ";
    std::fputs(faults.c_str(), stderr);
    std::_Exit(faults.empty() ? 0 : 1);
  };
  EXPECT_EXIT(loadAPlantedFifo(), ::testing::ExitedWithCode(0), "^$");
}

// A bank file cut at a block boundary reads as whole: only the sizes the
// folders announced tell that entries are missing. Such a folder is marked,
// said, and fetched whole by the next update, not as changes since its stamp.
TEST_F(BankFileTest, AFolderHoldingFewerEntriesThanAnnouncedIsFetchedWhole) {
  NameBank("CUT");
  // The sizes given to the root and the folders are the numbers of entries they announce; after
  // loading they are compared with what each one holds.
  bank.Root().size = 2;
  bank.Root().kind |= KindContentCurrent;
  // Chains list newest first: FULL's block, then LOST's, ends the file.
  PutUnder(0, 20, "LOST", "", KindFolder | KindContentCurrent, 3);
  PutUnder(0, 10, "FULL", "", KindFolder | KindContentCurrent, 1);
  PutUnder(10, 11, "ONE", "TXT", KindFile, 5);
  PutUnder(20, 21, "A", "", KindFile, 1);
  PutUnder(20, 22, "B", "", KindFile, 1);
  PutUnder(20, 23, "C", "", KindFile, 1);
  // A stamp other than 0 would normally let an update ask just for changes, so it shows later
  // whether the whole folder was requested.
  bank.FindEntry(10)->folderStamp = 7;
  bank.FindEntry(20)->folderStamp = 7;
  ASSERT_EQ(bank.SaveBank(), 0);
  // The file loses the last record of LOST's block (A, the oldest), and its
  // count is cut to match: the file still ends on a block boundary.
  Bytes whole = ReadWholeFile(BankPath());
  // A record is 24 bytes, so this removes exactly one.
  Bytes cut(whole.begin(), whole.end() - 24);
  // Counts back from the new end over the two records left and the 10-byte header, which gives the
  // start of LOST's block.
  const size_t lostBlock = cut.size() - 10 - 2 * 24;
  // The count follows the 4-byte id. Its low byte goes from 3 to 2, and the high byte is already
  // 0.
  cut[lostBlock + 4] = 2;
  WriteWholeFile(BankPath(), cut);

  bank.ClearBank();
  NameBank("CUT");
  bank.LoadBank();
  // Both folders, ONE, B and C; A is the missing one.
  ASSERT_EQ(bank.EntryCount(), 5u);
  EXPECT_TRUE(ui.messages.empty()) << "a clean cut reads as whole";
  // LOST announces 3 entries and holds 2; FULL and the root hold as many as they announce.
  EXPECT_TRUE(bank.FolderIncomplete(20));
  EXPECT_FALSE(bank.FolderIncomplete(10));
  EXPECT_FALSE(bank.FolderIncomplete(0));

  connected = true;
  bank.ServerBankStamp = 9;
  server.Add({21, 20, "A", "", KindFile, 1, 0, ""});
  server.Add({22, 20, "B", "", KindFile, 1, 0, ""});
  server.Add({23, 20, "C", "", KindFile, 1, 0, ""});
  bank.CompleteBank(kCompleteSubtree);
  ASSERT_EQ(server.requests.size(), 1u);
  // The second number is 0 and not the folder's stamp of 7, which asks for the whole folder. The
  // folders that are complete cause no request.
  EXPECT_EQ(server.requests[0].argument, protocol::BuildRequestArgument({20, 0}));
  EXPECT_EQ(transfer.AbortFlag, 0);
  EXPECT_NE(bank.FindEntry(21), nullptr);
  EXPECT_FALSE(bank.FolderIncomplete(20));
  // Mended: the next update asks nothing more.
  bank.CompleteBank(kCompleteSubtree);
  EXPECT_EQ(server.requests.size(), 1u);
}

TEST_F(BankFileTest, ABankCutAfterItsRootRecordMarksTheRootIncomplete) {
  NameBank("ROOT");
  bank.Root().size = 1;
  bank.Root().kind |= KindContentCurrent;
  PutUnder(0, 10, "DIR", "", KindFolder | KindContentCurrent, 0);
  ASSERT_EQ(bank.SaveBank(), 0);
  Bytes whole = ReadWholeFile(BankPath());
  // Keeps 22 bytes of header and the 24 of the root record, so the file ends cleanly before the
  // root's block.
  WriteWholeFile(BankPath(), Bytes(whole.begin(), whole.begin() + 46));
  bank.ClearBank();
  NameBank("ROOT");
  bank.LoadBank();
  EXPECT_EQ(bank.EntryCount(), 0u);
  // The root announces one entry and holds none.
  EXPECT_TRUE(bank.FolderIncomplete(0));
  connected = true;
  server.Add({10, 0, "DIR", "", KindFolder, 0, 0, ""});
  bank.CompleteBank(kCompleteSubtree);
  // At least one request, not exactly one: the folder served comes without the content-current
  // bit, so the walk may go on to ask for its content.
  ASSERT_GE(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].argument, protocol::BuildRequestArgument({0, 0}));
  EXPECT_NE(bank.FindEntry(10), nullptr);
  EXPECT_FALSE(bank.FolderIncomplete(0));
}

}  // namespace
}  // namespace talvoret::bank
