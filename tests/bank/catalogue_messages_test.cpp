// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "bank/bank_fixture.h"

namespace talvoret::bank {
namespace {

using talvoret::testing::AppendFullEntry;
using talvoret::testing::AppendNumber;
using talvoret::testing::AppendShortEntry;
using talvoret::testing::BankTest;
using talvoret::testing::Bytes;
using talvoret::testing::FileExists;
using talvoret::testing::Identification;

// Feeds encoded server messages straight to the bank's handlers and checks the tree, stamps and
// flags they leave behind. Identify, Directory, News and Text each hand over one message, and most
// tests first lay out entries with PutUnder or PutEntry. Identification messages decide between
// keeping the current bank and switching to another; directory messages add, update or remove
// entries; news makes folders due for another request. Several tests cut messages short to show
// which part of the data is still accepted.
class MessagesTest : public BankTest {
 protected:
  void Identify(const Identification& message) {
    const Bytes bytes = message.Encode();
    bank.OnBankIdentification(bytes.data(), bytes.size());
  }
  void Directory(const Bytes& bytes) {
    bank.OnDirectoryEntries(bytes.data(), static_cast<uint16_t>(bytes.size()));
  }
  void News(const Bytes& bytes) { bank.OnNews(bytes.data(), static_cast<uint16_t>(bytes.size())); }
  void Text(std::string_view chunk) {
    bank.OnDescriptionText(reinterpret_cast<const uint8_t*>(chunk.data()),
                           static_cast<uint16_t>(chunk.size()));
  }
};

TEST_F(MessagesTest, TheSameBankKeepsItsTree) {
  bank.PutEntry(0, "MIRVO", "BNK", KindFolder, 1, 0);
  // This equals the identity in the default message, which is what makes the handler treat it as
  // the same bank.
  bank.BankId = "MIRVO-1";
  PutUnder(0, 100, "TOP", "", KindFolder | KindContentCurrent);
  PutUnder(100, 101, "FILE", "", KindFile);
  // Building the tree may have set the mark; clearing it lets the check below show that the
  // message does not set it.
  bank.BankModified = false;
  Identification message;
  message.bankName = "OTHER";
  message.top = {300, 9, "NEWTOP", ""};
  message.start = {301, 9, "NEWSTART", ""};
  message.flags = 0;
  message.newsStamp = 71;
  message.bankStamp = 72;
  Identify(message);
  // The name OTHER and the new folders are not put into the tree; only the ids, the stamps and the
  // save permission are taken from the message.
  EXPECT_EQ(Name(0), "MIRVO.BNK");
  EXPECT_EQ(bank.EntryCount(), 2u);
  EXPECT_EQ(bank.FindEntry(300), nullptr);
  EXPECT_TRUE(bank.FindEntry(100)->kind & KindContentCurrent);
  EXPECT_EQ(bank.TopFolderId, 300u);
  EXPECT_EQ(bank.StartFolderId, 301u);
  EXPECT_EQ(bank.ServerNewsStamp, 71);
  EXPECT_EQ(bank.ServerBankStamp, 72);
  // Bit 0 of the flags allows saving, so flags of 0 forbid it.
  EXPECT_TRUE(bank.BankSaveDisabled);
  EXPECT_FALSE(bank.BankModified);
  EXPECT_EQ(clearer.clears, 0);
  EXPECT_TRUE(server.transfers.empty());
}

TEST_F(MessagesTest, ANewBankSavesClearsNamesAndLoads) {
  // The current bank, modified: saved before the switch.
  bank.PutEntry(0, "OLD", "BNK", KindFolder, 1, 0);
  // An identity different from the message's MIRVO-1 is what starts the switch.
  bank.BankId = "OLD-ID";
  PutUnder(0, 5, "GONE", "", KindFolder);
  // The file of the new bank holds another identity and the top folder's content.
  {
    // It shares the files, settings and transfer objects with the bank under test, so its file is
    // saved where the switch will look for it.
    Bank other(files, settings, transfer);
    other.PutEntry(0, "MIRVO", "BNK", KindFolder, 1, 0);
    other.BankId = "STALE";
    other.PutEntry(100, "TOP", "", KindFolder | KindContentCurrent, 3, 0);
    // New entries go under the current folder, so this places INSIDE below TOP.
    other.CurrentFolder = other.FindEntry(100);
    other.PutEntry(150, "INSIDE", "ZIP", KindFile, 10, 0);
    ASSERT_EQ(other.SaveBank(), 0);
  }
  Identification message;
  Identify(message);
  EXPECT_TRUE(FileExists(Path("OLD.BNK")));
  EXPECT_EQ(clearer.clears, 1);
  EXPECT_EQ(bank.FindEntry(5), nullptr);
  // The message spells the name in lower case; the bank stores it in capitals, which also matches
  // the saved file.
  EXPECT_EQ(Name(0), "MIRVO.BNK");
  // The identity in the message wins over the STALE one read from the file.
  EXPECT_EQ(bank.BankId, "MIRVO-1");
  EXPECT_EQ(bank.BankStamp, 0);  // the file was saved with server stamp 0
  ASSERT_NE(bank.FindEntry(100), nullptr);
  ASSERT_NE(bank.FindEntry(200), nullptr);
  EXPECT_EQ(bank.FindEntry(100)->parent, &bank.Root());
  // START is not in the file, so it comes from the message and is placed under the root.
  EXPECT_EQ(bank.FindEntry(200)->parent, &bank.Root());
  EXPECT_EQ(Name(200), "START.DIR");
  EXPECT_EQ(bank.EntrySize(200), 4);
  EXPECT_EQ(bank.FindEntry(100)->kind, KindFolder | KindContentCurrent);  // from the file
  EXPECT_EQ(bank.FindEntry(150)->parent->id, 100u);
  EXPECT_FALSE(bank.BankSaveDisabled);
  EXPECT_FALSE(bank.BankModified);
  EXPECT_EQ(bank.ServerBankStamp, 600);
  EXPECT_EQ(bank.ServerNewsStamp, 500);
}

TEST_F(MessagesTest, ANewBankWithoutAFileStillTakesTheIdentity) {
  Identification message;
  // Twelve characters fill the field with no zero after them, so the identity must be read by its
  // width.
  message.identity = "TWELVECHARSX";
  Identify(message);
  EXPECT_EQ(bank.BankId, "TWELVECHARSX");
  EXPECT_EQ(bank.EntryCount(), 2u);
  EXPECT_TRUE(bank.BankModified);  // the two folders are not on disk yet
}

TEST_F(MessagesTest, AForbiddenBankIsNotSavedOnSwitch) {
  bank.PutEntry(0, "OLD", "BNK", KindFolder, 1, 0);
  // The message's flags allow saving, so the old bank's own prohibition has to be applied before
  // they replace it.
  bank.BankSaveDisabled = true;
  Identify(Identification{});
  EXPECT_FALSE(FileExists(Path("OLD.BNK")));
}

TEST_F(MessagesTest, FolderIdZeroUpdatesTheRoot) {
  Identification message;
  // Id 0 stands for the root, so this name replaces the one given as the bank's, and only the
  // start folder is counted as an entry.
  message.top = {0, 77, "ROOTNAME", "EXT"};
  Identify(message);
  EXPECT_EQ(Name(0), "ROOTNAME.EXT");
  EXPECT_EQ(bank.Root().size, 77);
  EXPECT_EQ(bank.Root().kind, KindFolder);
  EXPECT_EQ(bank.EntryCount(), 1u);
}

TEST_F(MessagesTest, FlagsBitOneWaitsForTheEndOfTheTransfer) {
  Identification message;
  // Bit 0 allows saving and bit 1 asks for the wait, so 3 sets both; the bank receives a transfer
  // without having sent a request.
  message.flags = 3;
  Identify(message);
  ASSERT_EQ(server.transfers.size(), 1u);
  EXPECT_EQ(server.transfers[0].name, "MIRVO.BNK");
  EXPECT_EQ(server.transfers[0].kind, 1);
  EXPECT_TRUE(server.requests.empty());
  EXPECT_FALSE(bank.BankSaveDisabled);
}

TEST_F(MessagesTest, ACutIdentificationChangesNothing) {
  bank.BankId = "KEEP";
  const Bytes full = Identification{}.Encode();
  for (size_t cut = 0; cut < full.size(); ++cut) {
    // The bytes after the cut are valid, so a handler reading past its length would find a whole
    // message and fail the check. Even with one byte missing, the identity at the very start must
    // not be stored.
    bank.OnBankIdentification(full.data(), cut);
    ASSERT_EQ(bank.BankId, "KEEP") << cut;
    ASSERT_EQ(bank.TopFolderId, 0u) << cut;
  }
  bank.OnBankIdentification(full.data(), full.size());
  EXPECT_EQ(bank.BankId, "MIRVO-1");
}

struct HeaderCase {
  uint8_t header;
  std::string bytes;  // name, extension, kind
  bool withDate;
  std::string fileName;
};

class FullEntryTable : public MessagesTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(FullEntryTable, HeaderGivesTheFieldLengths) {
  const HeaderCase& c = GetParam();
  Bytes message;
  // The entry is built by hand, not with AppendFullEntry, so that the table can hold header bytes
  // and names that function would not produce.
  AppendNumber(message, 42);
  message.push_back(c.header);
  message.insert(message.end(), c.bytes.begin(), c.bytes.end());
  AppendNumber(message, 1234);
  if (c.withDate) AppendNumber(message, 1700000000);
  // A second entry proves the first was read to its exact end.
  AppendFullEntry(message, 43, "NEXT", "", KindFile, 1);
  Directory(message);
  EXPECT_EQ(Name(42), c.fileName);
  EXPECT_EQ(bank.EntrySize(42), 1234);
  EXPECT_EQ(bank.EntryDate(42), c.withDate ? 1700000000 : 0);
  // The first case sends the kind as 0xC6 and the others as 0x06; all must end the same, so the
  // top two bits are dropped.
  EXPECT_EQ(bank.FindEntry(42)->kind, KindFile | KindHasDescription);
  EXPECT_EQ(Name(43), "NEXT");
}

// 0x45 holds 1 in the name bits and 1 in the extension bits: two letters, "ab", then "z". 0x4B
// gives three and three, so "a", a zero and "c" are all consumed, yet the name stops at the zero
// and becomes A. That string needs its explicit length of 7 because of the zeros inside.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullEntryTable,
    ::testing::Values(HeaderCase{0x45, "abz\xC6", false, "AB.Z"},
                      HeaderCase{0x7F, "abcdefghxyz\x06", true, "ABCDEFGH.XYZ"},
                      HeaderCase{0x40, "q\x06", false, "Q"},
                      HeaderCase{0xC0, "q\x06", false, "Q"},  // bit 7 carries nothing
                      HeaderCase{0x4B, std::string("a\0c\0\0\0\x06", 7), false, "A"}));

TEST_F(MessagesTest, FullEntriesGoUnderTheCurrentFolderOrUpdateInPlace) {
  PutUnder(0, 10, "A", "", KindFolder);
  PutUnder(0, 20, "B", "", KindFolder);
  PutUnder(10, 11, "OLD", "", KindFile | KindDescriptionCurrent);
  bank.FindEntry(11)->description = "kept";
  // The current folder is B while entry 11 lies in A, which separates updating in place from
  // adding.
  bank.CurrentFolder = bank.FindEntry(20);
  Bytes message;
  AppendFullEntry(message, 11, "NEW", "", KindFile | KindHasDescription | 0xC0, 5);
  AppendFullEntry(message, 21, "CHILD", "", KindFile, 6);
  Directory(message);
  EXPECT_EQ(bank.FindEntry(11)->parent->id, 10u);
  // The kind is replaced, not merged: the description mark from before and the 0xC0 bits sent are
  // both gone, while the text itself stays.
  EXPECT_EQ(bank.FindEntry(11)->kind, KindFile | KindHasDescription);
  EXPECT_EQ(bank.FindEntry(11)->description, "kept");
  EXPECT_EQ(bank.FindEntry(21)->parent->id, 20u);
}

TEST_F(MessagesTest, ShortEntriesRemoveOrChangeTheKind) {
  PutUnder(0, 10, "EMPTY", "", KindFolder);
  PutUnder(0, 20, "FILE", "", KindFile);
  PutUnder(0, 30, "FULL", "", KindFolder | KindContentCurrent | KindDescriptionCurrent);
  PutUnder(30, 31, "IN", "", KindFile);
  Bytes message;
  // Folder 10 has no children and file 20 is a file, so both can go; folder 30 stays because
  // removing it would leave entry 31 without a parent.
  AppendShortEntry(message, 10, KindRemoved);
  AppendShortEntry(message, 20, KindRemoved | KindFile);
  AppendShortEntry(message, 30, KindRemoved);  // still has a child
  AppendShortEntry(message, 99, KindRemoved);
  AppendShortEntry(message, 98, KindFile);
  Directory(message);
  EXPECT_EQ(bank.FindEntry(10), nullptr);
  EXPECT_EQ(bank.FindEntry(20), nullptr);
  EXPECT_NE(bank.FindEntry(30), nullptr);
  // A short entry has no name to create an entry from, so an unknown id is ignored.
  EXPECT_EQ(bank.FindEntry(98), nullptr);
  Bytes change;
  AppendShortEntry(change, 30, 0xC5);
  Directory(change);
  // 0xC5 without its top two bits is 0x05, a folder with a description; the marks the folder had
  // before are lost.
  EXPECT_EQ(bank.FindEntry(30)->kind, KindFolder | KindHasDescription);
}

TEST_F(MessagesTest, ACutDirectoryMessageDropsOnlyTheIncompleteEntry) {
  Bytes full;
  AppendFullEntry(full, 1, "FIRST", "TXT", KindFile, 100, true, 5);
  const size_t firstEnd = full.size();
  // The large id and size take several bytes, so some cuts fall inside a number.
  AppendFullEntry(full, 2000000, "SECOND", "ZIP", KindFile, 123456789, true, 6);
  for (size_t cut = 0; cut < full.size(); ++cut) {
    // Without this, FIRST from an earlier round would still be found at a shorter cut.
    bank.ClearBank();
    // A copy of exactly the cut length, so that reading further is caught.
    Bytes part(full.begin(), full.begin() + static_cast<long>(cut));
    bank.OnDirectoryEntries(part.data(), static_cast<uint16_t>(cut));
    EXPECT_EQ(bank.FindEntry(1) != nullptr, cut >= firstEnd) << cut;
    EXPECT_EQ(bank.FindEntry(2000000), nullptr) << cut;
  }
  Directory(full);
  EXPECT_EQ(bank.EntrySize(2000000), 123456789);
}

TEST_F(MessagesTest, DescriptionChunksAreCutAtTheirFirstNul) {
  Text("ignored: no target");
  PutUnder(0, 5, "DOC", "", KindFile | KindHasDescription);
  bank.DescriptionTarget = bank.FindEntry(5);
  Text("AB");
  Text("CD");
  EXPECT_EQ(bank.FindEntry(5)->description, "ABCD");
  // The explicit length carries the bytes after the zero to the handler; "EF" is added and "GH" is
  // dropped. The next chunk starts with a zero and adds nothing.
  Text(std::string_view("EF\0GH", 5));
  Text(std::string_view("\0XY", 3));
  EXPECT_EQ(bank.FindEntry(5)->description, "ABCDEF");
  bank.DescriptionTarget = nullptr;
  Text("more");
  EXPECT_EQ(bank.FindEntry(5)->description, "ABCDEF");
}

TEST_F(MessagesTest, NewsMarksFoldersOutOfDate) {
  connected = true;
  bank.ServerBankStamp = 40;
  PutUnder(0, 10, "DIR", "", KindFolder);
  server.Add({11, 10, "F", "", KindFile, 1, 0, ""});
  // The first opening fetches the content and marks it current, which is the state the news has to
  // undo.
  bank.OpenFolder(10);
  ASSERT_TRUE(bank.FindEntry(10)->kind & KindContentCurrent);
  Bytes news;
  AppendNumber(news, 10);
  AppendNumber(news, 0xFFFFFFF0u);  // unknown: ignored
  news.push_back(0x7F);             // cut number: ignored
  News(news);
  EXPECT_EQ(bank.FindEntry(10)->kind, KindFolder);
  // The mark is gone, so opening the folder again sends a second request, with the folder's id and
  // the stamp 40 set above.
  bank.OpenFolder(10);
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(server.requests[1].argument, protocol::BuildRequestArgument({10, 40}));
}

}  // namespace
}  // namespace talvoret::bank
