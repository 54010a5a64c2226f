// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bank/bank_fixture.h"
#include "bank/bank_wiring.h"

namespace talvoret::bank {
namespace {

using talvoret::testing::BankTest;
using talvoret::testing::ServedEntry;

// Drives a bank through puts, removals, folder openings, description reads and completion, then
// checks the id list, the sibling chains and the entry fields. The tests on the shared fixture
// each get a new bank, server and temporary directory, so no state passes between them. Offline
// groups leave `connected` false and must cause no request. Online groups set it, and the scripted
// server answers by feeding entries and text back into the same bank, so a request and its effect
// are complete when the call returns. Two groups do without the fixture: the adapter wiring and
// the file name table.
class TreeTest : public BankTest {};

TEST_F(TreeTest, StartsWithTheEmptyRoot) {
  EXPECT_EQ(Name(0), "NO_BASE.BNK");
  EXPECT_EQ(bank.Root().kind, KindFolder);
  EXPECT_EQ(bank.Root().size, 1);
  EXPECT_EQ(bank.CurrentFolder, &bank.Root());
  EXPECT_FALSE(bank.BankModified);
  EXPECT_TRUE(bank.BankId.empty());
  // OpenFolder answers with the id of the first child, so 0 stands for nothing to show: the root
  // has no children and there is no connection to fetch any.
  EXPECT_EQ(bank.OpenFolder(0), 0u);
}

// The id alone decides between a new entry and an update. On an update the current folder is
// ignored, so putting 7 while folder 2 is current leaves it in folder 1.
TEST_F(TreeTest, PuttingAnExistingIdUpdatesItInPlace) {
  PutUnder(0, 1, "A", "", KindFolder);
  PutUnder(0, 2, "B", "", KindFolder);
  PutUnder(1, 7, "old", "txt", KindFile, 10, 1234);
  // This pointer is kept across the second put to show that the entry stays at its address; other
  // links in the tree rely on that.
  BankEntry* seven = bank.FindEntry(7);
  // PutEntry takes neither a description nor a stamp, so both are set by hand to prove that an
  // update does not reset them.
  seven->description = "text";
  seven->folderStamp = 44;
  PutUnder(2, 7, "new", "doc", KindFile | KindHasDescription, 20, 999);
  EXPECT_EQ(seven, bank.FindEntry(7));
  EXPECT_EQ(seven->parent->id, 1u);
  EXPECT_EQ(Chain(2), std::vector<uint32_t>{});
  EXPECT_EQ(Name(7), "NEW.DOC");
  EXPECT_EQ(seven->kind, KindFile | KindHasDescription);
  EXPECT_EQ(bank.EntrySize(7), 20);
  EXPECT_EQ(bank.EntryDate(7), 1234);  // the date of the first put stays
  EXPECT_EQ(seven->description, "text");
  EXPECT_EQ(seven->folderStamp, 44);
}

TEST_F(TreeTest, NamesAreUpperCasedAndCut) {
  bank.PutEntry(1, "readme", "txt", KindFile, 0, 0);
  bank.PutEntry(2, "abcdefghij", "toolong", KindFile, 0, 0);
  // The explicit length 5 carries the zero byte into the call; the name then ends there, giving
  // AB. The extension is two bytes in UTF-8 and fits within the limit of three.
  bank.PutEntry(3, std::string_view("ab\0cd", 5), "é", KindFile, 0, 0);
  EXPECT_EQ(Name(1), "README.TXT");
  EXPECT_EQ(Name(2), "ABCDEFGH.TOO");
  std::array<char, 8> name{};
  std::array<char, 3> ext{};
  uint8_t kind = 0;
  ASSERT_EQ(bank.GetEntryName(2, name, ext, kind), 0);
  // The arrays are filled to their full width with no terminator, so the strings are built with
  // explicit lengths.
  EXPECT_EQ(std::string(name.data(), 8), "ABCDEFGH");
  EXPECT_EQ(std::string(ext.data(), 3), "TOO");
  EXPECT_EQ(kind, KindFile);
  EXPECT_EQ(Name(3), "AB.\xC3\xA9");  // only a-z change
}

// One set of entries is linked in two orders: the id list by number, the chain by time of arrival.
// Puts of 5, 3, 9 give the list 3, 5, 9 and the chain 9, 3, 5.
TEST_F(TreeTest, IdListAscendsAndChainListsNewestFirst) {
  for (uint32_t id : {5u, 3u, 9u}) bank.PutEntry(id, "X", "", KindFile, 0, 0);
  // As a signed number this id would be negative and sort before 0, so its place at the end shows
  // that ids are compared unsigned.
  bank.PutEntry(0x80000000u, "BIG", "", KindFile, 0, 0);
  EXPECT_EQ(IdList(), (std::vector<uint32_t>{0, 3, 5, 9, 0x80000000u}));
  EXPECT_EQ(Chain(0), (std::vector<uint32_t>{0x80000000u, 9, 3, 5}));
  EXPECT_EQ(bank.NextSiblingId(9), 3u);
  // 0 marks the end of a chain and also an unknown id, so a caller cannot tell the two apart by
  // the result.
  EXPECT_EQ(bank.NextSiblingId(5), 0u);
  EXPECT_EQ(bank.NextSiblingId(77), 0u);
}

// Id 0 follows the update path: the root takes the new name and size, and EntryCount stays 0
// because the root is not counted.
TEST_F(TreeTest, PuttingTheRootRenamesIt) {
  bank.PutEntry(0, "mirvo", "bnk", KindFolder | KindHasDescription, 8, 0);
  EXPECT_EQ(Name(0), "MIRVO.BNK");
  EXPECT_EQ(bank.Root().size, 8);
  EXPECT_EQ(bank.EntryCount(), 0u);
}

TEST_F(TreeTest, FoldersAreRemovedOnlyWhenEmpty) {
  PutUnder(0, 10, "DIR", "", KindFolder);
  PutUnder(10, 11, "A", "", KindFile);
  PutUnder(10, 12, "B", "", KindFile);
  PutUnder(10, 13, "C", "", KindFile);
  // Lowered after the puts so that the check further down speaks for the removals alone.
  bank.BankModified = false;
  bank.RemoveEntry(10);
  EXPECT_NE(bank.FindEntry(10), nullptr);
  // The removals take a middle link, then the head, then the last one left, so each way of
  // unlinking from the chain is covered before the empty folder goes.
  bank.RemoveEntry(12);  // middle of the chain 13, 12, 11
  EXPECT_EQ(Chain(10), (std::vector<uint32_t>{13, 11}));
  bank.RemoveEntry(13);
  bank.RemoveEntry(11);
  bank.RemoveEntry(10);
  EXPECT_EQ(bank.FindEntry(10), nullptr);
  EXPECT_EQ(IdList(), std::vector<uint32_t>{0});
  EXPECT_FALSE(bank.BankModified);
  // Removing the root or an unknown id is a silent no-op.
  bank.RemoveEntry(0);
  bank.RemoveEntry(99);
  EXPECT_EQ(Name(0), "NO_BASE.BNK");
}

// Entries put and removed in any order, across many blocks of the store
// and with removed places taken again: the id list, the lookups and every
// entry's fields stay those of a plain ordered map of the same entries.
TEST_F(TreeTest, PlacesOfRemovedEntriesAreTakenAgainWithoutMixingEntries) {
  PutUnder(0, 1, "DIR", "", KindFolder);
  std::map<uint32_t, int32_t> model;  // id -> size
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(4);
  for (int step = 0; step < 12000; ++step) {
    // Ids run from 2 to 9001, which keeps the root and folder 1 out of reach of the random
    // removals.
    const uint32_t id = 2 + random() % 9000;
    if (random() % 3 == 0) {
      bank.RemoveEntry(id);
      model.erase(id);
    } else {
      const auto size = static_cast<int32_t>(random() % 100000);
      const bool fresh = model.count(id) == 0;
      PutUnder(1, id, "F", "", KindFile, size, 0);
      // The text is set just when the id is new. Later puts must keep it, and a place taken over
      // from a removed entry must not show the text of its former owner.
      if (fresh) bank.FindEntry(id)->description = "d" + std::to_string(id);
      model[id] = size;
    }
  }
  std::vector<uint32_t> expected{0, 1};
  for (const auto& [id, size] : model) expected.push_back(id);
  EXPECT_EQ(IdList(), expected);
  // The extra one is folder 1, which is held in the bank but not in the model.
  EXPECT_EQ(bank.EntryCount(), model.size() + 1);
  for (const auto& [id, size] : model) {
    const BankEntry* e = bank.FindEntry(id);
    ASSERT_NE(e, nullptr) << id;
    EXPECT_EQ(e->id, id);
    EXPECT_EQ(e->size, size) << id;
    EXPECT_EQ(e->description, "d" + std::to_string(id)) << id;
  }
  for (uint32_t id = 2; id < 9002; ++id) {
    if (model.count(id) == 0) {
      EXPECT_EQ(bank.FindEntry(id), nullptr) << id;
    }
  }
  // Chain order depends on the history of puts, so it is sorted before the comparison; the first
  // two expected ids, the root and folder 1, are skipped.
  std::vector<uint32_t> chain = Chain(1);
  std::sort(chain.begin(), chain.end());
  EXPECT_EQ(chain, std::vector<uint32_t>(expected.begin() + 2, expected.end()));
}

// CurrentFolder is a raw pointer into the tree. If it were not moved to the parent on removal, the
// next put would link its entry under a folder that no longer exists.
TEST_F(TreeTest, RemovingTheCurrentFolderFallsBackToItsParent) {
  PutUnder(0, 10, "DIR", "", KindFolder);
  PutUnder(10, 11, "SUB", "", KindFolder);
  bank.CurrentFolder = bank.FindEntry(11);
  bank.RemoveEntry(11);
  EXPECT_EQ(bank.CurrentFolder, bank.FindEntry(10));
  bank.PutEntry(12, "NEW", "", KindFile, 0, 0);
  EXPECT_EQ(Chain(10), std::vector<uint32_t>{12});
}

TEST_F(TreeTest, ClearBankEmptiesTreeStateAndDownloadList) {
  bank.PutEntry(0, "MIRVO", "BNK", KindFolder, 1, 0);
  PutUnder(0, 10, "DIR", "", KindFolder);
  bank.CurrentFolder = bank.FindEntry(10);
  // Each field gets a value other than its initial one, so that the checks after ClearBank can
  // tell a reset from a field never touched.
  bank.BankId = "ID";
  bank.BankStamp = 5;
  bank.TopFolderId = 10;
  bank.StartFolderId = 11;
  bank.ClearBank();
  EXPECT_EQ(Name(0), "NO_BASE.BNK");
  EXPECT_EQ(bank.FindEntry(10), nullptr);
  EXPECT_EQ(bank.Root().firstChild, nullptr);
  EXPECT_EQ(bank.Root().next, nullptr);
  EXPECT_EQ(bank.CurrentFolder, &bank.Root());
  EXPECT_FALSE(bank.BankModified);
  EXPECT_TRUE(bank.BankId.empty());
  EXPECT_EQ(bank.BankStamp, 0);
  EXPECT_EQ(bank.TopFolderId, 0u);
  EXPECT_EQ(bank.StartFolderId, 0u);
  EXPECT_EQ(clearer.clears, 1);
}

TEST_F(TreeTest, MissingIdsGiveEmptyAnswers) {
  // The outputs are filled beforehand to show that a failed lookup returns -1 and leaves them as
  // they were.
  std::array<char, 8> name{'k', 'e', 'e', 'p'};
  std::array<char, 3> ext{'x'};
  uint8_t kind = 0x33;
  EXPECT_EQ(bank.GetEntryName(4, name, ext, kind), -1);
  EXPECT_EQ(name[0], 'k');
  EXPECT_EQ(ext[0], 'x');
  EXPECT_EQ(kind, 0x33);
  EXPECT_EQ(bank.EntrySize(4), 0);
  EXPECT_EQ(bank.EntryDate(4), 0);
  EXPECT_EQ(bank.EntryFileName(4), "");
  EXPECT_EQ(bank.GetDescription(4), std::nullopt);
  // The root does exist, but it has no description, and the answer is the same as for a missing
  // id.
  EXPECT_EQ(bank.GetDescription(0), std::nullopt);
}

// Uses a real DownloadList in place of the counting clearer, so the adapter has to empty an actual
// list.
TEST(BankWiringTest, AdaptersReachTheBankAndTheList) {
  talvoret::testing::FakeUi ui;
  shell::Settings settings;
  BufferedFiles files{ui};
  platform::TransferState transfer;
  Bank bank{files, settings, transfer};
  DownloadList list;
  ASSERT_TRUE(list.Add(ui, 5, "A.ZIP", 10));
  DownloadListClearing clearing(list);
  bank.SetDownloadList(&clearing);
  bank.ClearBank();
  EXPECT_TRUE(list.empty());
  BankSessionStamps stamps(bank);
  bank.ServerNewsStamp = 3;
  bank.ServerBankStamp = 4;
  // The stamp makes a round trip through the adapter: 4 is read from the server stamp and written
  // to the bank's own.
  stamps.SetBankStamp(stamps.ServerBankStamp());
  EXPECT_EQ(bank.BankStamp, 4);
  EXPECT_EQ(stamps.ServerNewsStamp(), 3);
}

struct FormatCase {
  std::string name, ext, expected;
};

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTable, Formats) {
  EXPECT_EQ(FormatFileName(GetParam().name, GetParam().ext), GetParam().expected);
}

// Names are cut to 8 characters and extensions to 3, and a zero byte ends either one early. An
// extension that starts with a zero byte counts as empty, so the dot is left out too.
INSTANTIATE_TEST_SUITE_P(Cases, FormatTable,
                         ::testing::Values(FormatCase{"ABCDEFGH", "", "ABCDEFGH"},
                                           FormatCase{"ABCDEFGH", "ZIP", "ABCDEFGH.ZIP"},
                                           FormatCase{"ABCDEFGHIJ", "ZIPX", "ABCDEFGH.ZIP"},
                                           FormatCase{std::string("AB\0C", 4), "Z", "AB.Z"},
                                           FormatCase{"A", std::string("\0Z", 2), "A"}));

// Offline: nothing is ever asked of the server.
class OfflineTest : public BankTest {
 protected:
  // The root's chain becomes 30, 20, 10, which is why opening the root answers 30 in the tests
  // below.
  void SetUp() override {
    PutUnder(0, 10, "FULL", "", KindFolder);
    PutUnder(10, 11, "FILE", "TXT", KindFile | KindHasDescription);
    PutUnder(0, 20, "EMPTY", "", KindFolder);
    PutUnder(0, 30, "DOC", "", KindFile | KindHasDescription);
  }
  // Runs after each test of the group, so a stray request fails even a test that does not look at
  // the server.
  void TearDown() override { EXPECT_TRUE(server.requests.empty()); }
};

TEST_F(OfflineTest, ParentOfTheRootIsTheRoot) {
  EXPECT_EQ(bank.OpenFolder(kParentFolderId), 30u);
  EXPECT_EQ(bank.CurrentFolder, &bank.Root());
}

TEST_F(OfflineTest, OpensFoldersWithChildrenOnly) {
  EXPECT_EQ(bank.OpenFolder(30), 0u);  // a file
  EXPECT_EQ(bank.CurrentFolder, &bank.Root());
  EXPECT_EQ(bank.OpenFolder(20), 0u);  // no children
  EXPECT_EQ(bank.CurrentFolder, &bank.Root());
  // Offline, content that is held but not marked current is still shown, and opening the folder
  // does not raise the mark.
  EXPECT_EQ(bank.OpenFolder(10), 11u);  // children, not current: opened as held
  EXPECT_EQ(bank.CurrentFolder, bank.FindEntry(10));
  EXPECT_EQ(bank.FindEntry(10)->kind & KindContentCurrent, 0);
  // Going up answers with the first child of the parent, 30, and not with the folder just left,
  // 10.
  EXPECT_EQ(bank.OpenFolder(kParentFolderId), 30u);
  EXPECT_EQ(bank.CurrentFolder, &bank.Root());
  EXPECT_EQ(bank.OpenFolder(999), 0u);
}

TEST_F(OfflineTest, DescriptionsOnlyWhenHeldAndCurrent) {
  EXPECT_EQ(bank.GetDescription(11), std::nullopt);  // never received
  BankEntry* doc = bank.FindEntry(30);
  doc->description = "current";
  doc->kind |= KindDescriptionCurrent;
  EXPECT_EQ(bank.GetDescription(30), "current");
  // Without the current mark the text cannot be trusted to match the server. The read itself then
  // erases it, so a mere lookup changes the entry.
  doc->kind &= static_cast<uint8_t>(~KindDescriptionCurrent);
  EXPECT_EQ(bank.GetDescription(30), std::nullopt);  // stale: dropped
  EXPECT_FALSE(doc->description.has_value());
  // Text held by an entry without KindHasDescription is not given out.
  bank.FindEntry(10)->description = "no flag";
  EXPECT_EQ(bank.GetDescription(10), std::nullopt);
}

// Being offline is not a failure: completion returns without raising the abort flag.
TEST_F(OfflineTest, CompletionWithoutConnectionAsksNothing) {
  bank.CompleteBank(kCompleteSubtree);
  EXPECT_EQ(transfer.AbortFlag, 0);
}

// Online, against the scripted server.
class OnlineTest : public BankTest {
 protected:
  void SetUp() override {
    // The bank's query reads this member at each call, so setting it after the fixture's
    // constructor still takes effect.
    connected = true;
    bank.ServerBankStamp = 4242;
    PutUnder(0, 10, "DIR", "", KindFolder);
    server.Add({20, 10, "a", "txt", KindFile | KindHasDescription, 100, 1700000000, "first"});
    server.Add({21, 10, "sub", "", KindFolder, 2, 0, ""});
  }
};

TEST_F(OnlineTest, OpeningAnEmptyFolderFetchesItsWholeContent) {
  const uint32_t first = bank.OpenFolder(10);
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].operation, protocol::RequestFolderOrFile);
  EXPECT_EQ(server.requests[0].subCode, 0);
  // The second argument is the folder's stamp; 0, for a folder never fetched, asks for the whole
  // content.
  EXPECT_EQ(server.requests[0].argument, protocol::BuildRequestArgument({10, 0}));
  EXPECT_EQ(server.transfers[0].name, "");
  EXPECT_EQ(server.transfers[0].kind, protocol::StreamDirectory);
  EXPECT_EQ(Chain(10), (std::vector<uint32_t>{21, 20}));
  EXPECT_EQ(first, 21u);
  BankEntry* dir = bank.FindEntry(10);
  EXPECT_TRUE(dir->kind & KindContentCurrent);
  // After a completed fetch the folder takes over the server's stamp, which is the starting point
  // for the next request for changes.
  EXPECT_EQ(dir->folderStamp, 4242);
  EXPECT_EQ(bank.EntryDate(20), 1700000000);
  EXPECT_EQ(Name(20), "A.TXT");
  // Current now: opening again asks nothing.
  bank.OpenFolder(10);
  EXPECT_EQ(server.requests.size(), 1u);
}

TEST_F(OnlineTest, AnOutOfDateFolderAsksForTheChangesSinceItsStamp) {
  bank.OpenFolder(10);
  // Lowering the mark by hand makes the folder out of date while its stamp stays 4242, so the
  // second request carries 4242 and the stamp then moves on to 5000.
  bank.FindEntry(10)->kind &= static_cast<uint8_t>(~KindContentCurrent);
  bank.ServerBankStamp = 5000;
  bank.OpenFolder(10);
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(server.requests[1].argument, protocol::BuildRequestArgument({10, 4242}));
  EXPECT_EQ(bank.FindEntry(10)->folderStamp, 5000);
}

// The entries that arrived stay (10, 20 and 21), but neither mark nor stamp is set. Otherwise a
// partial listing would pass for a complete one.
TEST_F(OnlineTest, AFailedFetchKeepsWhatCameAndSetsAbort) {
  server.result = receive::TransferAborted;
  EXPECT_EQ(bank.OpenFolder(10), 21u);
  EXPECT_EQ(transfer.AbortFlag, 1);
  EXPECT_EQ(bank.FindEntry(10)->kind & KindContentCurrent, 0);
  EXPECT_EQ(bank.FindEntry(10)->folderStamp, 0);
  EXPECT_EQ(bank.EntryCount(), 3u);
}

TEST_F(OnlineTest, DescriptionIsFetchedInChunksAndKept) {
  bank.OpenFolder(10);
  // Made long, 5003 characters, so that the pieces have to be joined in order; the tail shows that
  // the last one is not lost.
  server.entries[20].description = std::string(5000, 'x') + "end";
  bank.BankModified = false;
  auto text = bank.GetDescription(20);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, std::string(5000, 'x') + "end");
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(server.requests[1].operation, protocol::RequestDescription);
  EXPECT_EQ(server.requests[1].argument, protocol::BuildRequestArgument({20}));
  EXPECT_EQ(server.transfers[1].kind, protocol::StreamDescription);
  EXPECT_TRUE(bank.FindEntry(20)->kind & KindDescriptionCurrent);
  EXPECT_TRUE(bank.BankModified);
  // The target must be released once the transfer ends, as the entry it pointed to may be removed
  // later.
  EXPECT_EQ(bank.DescriptionTarget, nullptr);
  EXPECT_EQ(bank.GetDescription(20), text);
  EXPECT_EQ(server.requests.size(), 2u);
}

TEST_F(OnlineTest, AFailedDescriptionKeepsNoPartialText) {
  bank.OpenFolder(10);
  // Set after the folder has been opened, so that the listing succeeds and just the description
  // fails. Unlike a listing, partial text is thrown away.
  server.result = receive::TransferStopped;
  EXPECT_EQ(bank.GetDescription(20), std::nullopt);
  EXPECT_EQ(transfer.AbortFlag, 1);
  EXPECT_FALSE(bank.FindEntry(20)->description.has_value());
  EXPECT_EQ(bank.FindEntry(20)->kind & KindDescriptionCurrent, 0);
}

// A generated catalogue: folders three deep, every file described.
class CompletionTest : public BankTest {
 protected:
  void SetUp() override {
    connected = true;
    server.frameSize = 64;  // many frames per answer
    uint32_t next = 1;
    Generate(0, 3, next);
  }

  // Numbers the entries depth first: three files, then two folders, each with its whole subtree
  // before the next. With depth 3 the root gets files 1 to 3 and folder 4, whose subtree takes 5
  // to 31, then folder 32; 59 entries in all. The counter is passed by reference so that ids stay
  // unique across the recursion.
  void Generate(uint32_t parent, int depth, uint32_t& next) {
    for (int i = 0; i < 3; ++i) {
      const uint32_t id = next++;
      const std::string name = "F" + std::to_string(id);
      server.Add({id, parent, name, "ZIP", KindFile | KindHasDescription, id * 10, 1600000000 + id,
                  "about " + name + "\nline two"});
    }
    if (depth == 0) return;
    for (int i = 0; i < 2; ++i) {
      const uint32_t id = next++;
      // The first folder of each pair is flagged as described. The second has text on the server
      // but no flag, so that text must not be asked for.
      const uint8_t kind = KindFolder | (i == 0 ? KindHasDescription : 0);
      server.Add(
          {id, parent, "D" + std::to_string(id), "", kind, 0, 0, "folder " + std::to_string(id)});
      Generate(id, depth - 1, next);
    }
  }

  void ExpectHeldAsServed() {
    // Neither side counts the root, so the two numbers can be compared directly.
    ASSERT_EQ(bank.EntryCount(), server.entries.size());
    for (const auto& [id, e] : server.entries) {
      BankEntry* got = bank.FindEntry(id);
      ASSERT_NE(got, nullptr) << id;
      EXPECT_EQ(got->parent->id, e.parent) << id;
      EXPECT_EQ(got->size, static_cast<int32_t>(e.size));
      if (e.kind & KindHasDescription) {
        EXPECT_EQ(got->description, e.description) << id;
        EXPECT_TRUE(got->kind & KindDescriptionCurrent);
      }
      if (e.kind & KindFolder) {
        EXPECT_TRUE(got->kind & KindContentCurrent) << id;
      }
    }
  }
};

TEST_F(CompletionTest, CompletesTheWholeCatalogue) {
  // A flag left over from an earlier transfer must not stop the run; completion clears it at the
  // start.
  transfer.AbortFlag = 1;
  bank.CompleteBank(kCompleteSubtree);
  EXPECT_EQ(transfer.AbortFlag, 0);
  ExpectHeldAsServed();
  const size_t asked = server.requests.size();
  // Starts at 1 for the root, which is fetched but is not among the served entries. The catalogue
  // has 14 folders and 52 described entries, so 15 + 52 = 67 requests are expected.
  size_t folders = 1, described = 0;
  for (const auto& [id, e] : server.entries) {
    folders += (e.kind & KindFolder) ? 1 : 0;
    described += (e.kind & KindHasDescription) ? 1 : 0;
  }
  EXPECT_EQ(asked, folders + described);
  // With all content marked current, a second run finds nothing to ask for.
  bank.CompleteBank(kCompleteSubtree);
  EXPECT_EQ(server.requests.size(), asked);
}

TEST_F(CompletionTest, CompletingAFolderStaysAtItsLevel) {
  // Folder 4 has to be in the bank before it can be completed by id, so the root is fetched first.
  bank.OpenFolder(0);
  const uint32_t folder = 4;  // first folder under the root
  ASSERT_TRUE(bank.FindEntry(folder)->kind & KindFolder);
  server.requests.clear();
  bank.CompleteFolderById(folder);
  for (uint32_t child : Chain(folder)) {
    BankEntry* e = bank.FindEntry(child);
    if (e->kind & KindHasDescription) {
      EXPECT_TRUE(e->kind & KindDescriptionCurrent) << child;
    }
    if (e->kind & KindFolder) {
      // Subfolders are listed but not entered, so they have no children yet.
      EXPECT_EQ(e->firstChild, nullptr) << child;
    }
  }
  EXPECT_FALSE(bank.FindEntry(1)->kind & KindDescriptionCurrent);  // beside it
  // An unknown id is ignored and does not count as a failure.
  bank.CompleteFolderById(77777);
  EXPECT_EQ(transfer.AbortFlag, 0);
}

TEST_F(CompletionTest, StopsAtTheFirstFailure) {
  int served = 0;
  server.onTransfer = [&](std::string_view, int kind) -> int16_t {
    const auto args = testing::DecodeArgument(server.requests.back().argument);
    // The third transfer fails without delivering anything. The total of three transfers then
    // shows that the walk ended there and did not go on to the next entry.
    if (++served == 3) return receive::TransferStopped;
    if (kind == protocol::StreamDirectory) server.ServeFolder(args[0]);
    if (kind == protocol::StreamDescription) server.ServeDescription(args[0]);
    return receive::TransferCompleted;
  };
  bank.CompleteBank(kCompleteSubtree);
  EXPECT_EQ(transfer.AbortFlag, 1);
  EXPECT_EQ(server.transfers.size(), 3u);
}

TEST_F(CompletionTest, SurvivesEntriesVanishingDuringTheWalk) {
  bank.OpenFolder(0);
  // Each description answer also removes the entry it describes.
  server.onTransfer = [&](std::string_view, int kind) -> int16_t {
    // The request is recorded before its transfer runs, so the last one is the one being answered,
    // and its first argument is the entry's id.
    const auto args = testing::DecodeArgument(server.requests.back().argument);
    if (kind == protocol::StreamDirectory) server.ServeFolder(args[0]);
    if (kind == protocol::StreamDescription) {
      server.ServeDescription(args[0]);
      testing::Bytes removal;
      // The removal travels as a directory entry of kind KindRemoved, the way a server reports a
      // deletion. The entry goes while the walk is still busy with it, so the walk must not use
      // its pointer or its links afterwards.
      testing::AppendShortEntry(removal, args[0], KindRemoved);
      bank.OnDirectoryEntries(removal.data(), static_cast<uint16_t>(removal.size()));
    }
    return receive::TransferCompleted;
  };
  bank.CompleteBank(kCompleteSubtree);
  EXPECT_EQ(transfer.AbortFlag, 0);
  for (uint32_t child : Chain(0)) {
    BankEntry* e = bank.FindEntry(child);
    // What is left in the root either has no description or has received it; an entry skipped
    // because its neighbour vanished would fail here.
    EXPECT_TRUE(!(e->kind & KindHasDescription) || (e->kind & KindDescriptionCurrent));
  }
}

}  // namespace
}  // namespace talvoret::bank
