// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue online: the bank identified, switched and loaded at the
// start of a call, folders and descriptions fetched from the simulated
// service, news after a change of the served tree, a whole catalogue
// completed, saved and loaded again.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "integration/harness.h"

namespace talvoret::integration {
namespace {

using bank::BankEntry;
using bank::kParentFolderId;

std::shared_ptr<const service::Catalogue> Generated(uint64_t seed, int folders, int files) {
  service::GeneratedShape shape;
  shape.seed = seed;
  shape.folders = folders;
  shape.files = files;
  shape.minSize = 100;
  shape.maxSize = 5000;
  return service::GenerateCatalogue(shape);
}

service::BankIdentity Identity(const std::string& id, const std::string& file) {
  service::BankIdentity identity;
  identity.bankId = id;
  identity.fileName = file;
  return identity;
}

uint32_t ChildNamed(Client& client, uint32_t folder, const std::string& name) {
  for (uint32_t id : client.Chain(folder))
    if (client.bank.EntryFileName(id) == name) return id;
  return 0;
}

// Every live entry of the catalogue is in the bank, in its folder, with its
// name, kind, size, date and description.
void ExpectBankHolds(bank::Bank& bank, const service::Catalogue& catalogue,
                     bool everyEntry = true) {
  for (const auto& [id, e] : catalogue.entries()) {
    BankEntry* got = bank.FindEntry(id);
    if (e.removed) {
      EXPECT_EQ(got, nullptr) << id;
      continue;
    }
    if (got == nullptr && !everyEntry) continue;
    ASSERT_NE(got, nullptr) << id;
    EXPECT_EQ(bank.EntryFileName(id), e.FileName()) << id;
    EXPECT_EQ(got->kind & 0x3F, e.kind) << id;
    // A folder's size (a count of children) comes with its parent's
    // listing, which a change inside the folder does not refresh.
    if (!(e.kind & service::kKindFolder)) {
      EXPECT_EQ(got->size, static_cast<int32_t>(e.size)) << id;
    }
    ASSERT_NE(got->parent, nullptr) << id;
    // The top folder hangs under the root.
    EXPECT_EQ(got->parent->id, e.parent) << id;
    if (e.kind & service::kKindFile) {
      EXPECT_EQ(got->date, static_cast<int32_t>(e.date)) << id;
    }
  }
}

class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest() : client(kMinitel7Bit) {}
  service::ServiceConfig Config(std::shared_ptr<const service::Catalogue> catalogue,
                                service::BankIdentity identity) {
    service::ServiceConfig config = ServiceFor(kMinitel7Bit);
    config.catalogue = std::move(catalogue);
    config.identity = std::move(identity);
    return config;
  }
  Client client;
};

TEST_F(CatalogueTest, FoldersAndDescriptionsAreFetchedOnceAndKept) {
  auto catalogue = Generated(9, 4, 30);
  client.Serve(Config(catalogue, Identity("MIRVO-BANK", "MIRVO")));
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  ASSERT_EQ(client.sessionResult, 0);
  bank::Bank& bank = client.bank;
  EXPECT_EQ(bank.BankId, "MIRVO-BANK");
  EXPECT_EQ(bank.EntryFileName(0), "MIRVO.BNK");
  EXPECT_EQ(bank.TopFolderId, catalogue->topFolderId());
  EXPECT_EQ(bank.StartFolderId, catalogue->topFolderId());
  EXPECT_EQ(bank.BankStamp, catalogue->bankStamp());
  EXPECT_EQ(bank.ServerBankStamp, catalogue->bankStamp());
  EXPECT_FALSE(bank.BankSaveDisabled);
  EXPECT_EQ(client.Chain(0), std::vector<uint32_t>{catalogue->topFolderId()});
  // A bank known at its server's stamp: no news asked.
  EXPECT_FALSE(client.service().log().Contains("request: news"));

  const uint32_t top = catalogue->topFolderId();
  ASSERT_NE(bank.OpenFolder(top), 0u) << client.Log();
  EXPECT_EQ(bank.CurrentFolder->id, top);
  BankEntry* folder = bank.FindEntry(top);
  EXPECT_TRUE(folder->kind & bank::KindContentCurrent);
  EXPECT_EQ(folder->folderStamp, catalogue->bankStamp());
  EXPECT_EQ(client.Chain(top).size(), catalogue->Children(top).size());
  EXPECT_TRUE(client.service().log().Contains("request: folder 1 since 0"));

  // A described file of that folder.
  const service::CatalogueEntry* described = nullptr;
  for (const service::CatalogueEntry* e : catalogue->Children(top))
    if ((e->kind & service::kKindHasDescription) && (e->kind & service::kKindFile)) described = e;
  ASSERT_NE(described, nullptr);
  const auto text = bank.GetDescription(described->id);
  ASSERT_TRUE(text.has_value()) << client.Log();
  EXPECT_EQ(*text, described->description);
  EXPECT_TRUE(bank.FindEntry(described->id)->kind & bank::KindDescriptionCurrent);
  EXPECT_EQ(client.transfer.AbortFlag, 0);

  // Held now: neither is asked again.
  const int requests = client.service().summary().requests;
  EXPECT_EQ(bank.OpenFolder(top), client.Chain(top).front());
  EXPECT_EQ(bank.GetDescription(described->id), described->description);
  EXPECT_EQ(client.service().summary().requests, requests);
  client.Disconnect();

  // Offline, the same answers from memory.
  EXPECT_EQ(bank.GetDescription(described->id), described->description);
  EXPECT_EQ(bank.OpenFolder(top), client.Chain(top).front());
}

TEST_F(CatalogueTest, SameBankKeepsTheTreeAnotherBankSwitchesAndLoadsItsFile) {
  auto catalogue = Generated(9, 4, 30);
  auto other = Generated(17, 2, 5);
  client.Serve(Config(catalogue, Identity("MIRVO-BANK", "MIRVO")));
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  const uint32_t top = catalogue->topFolderId();
  bank::Bank& bank = client.bank;
  ASSERT_NE(bank.OpenFolder(top), 0u);
  const size_t held = bank.EntryCount();
  client.Disconnect();

  // The same bank on the next call: the tree stays as it was.
  client.Serve(Config(catalogue, Identity("MIRVO-BANK", "MIRVO")));
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  EXPECT_EQ(bank.EntryCount(), held);
  EXPECT_TRUE(bank.FindEntry(top)->kind & bank::KindContentCurrent);
  EXPECT_EQ(client.clearer.clears, 1);  // only the first identification cleared
  client.Disconnect();

  // Another service's bank: the modified one is saved, the tree cleared.
  client.Serve(Config(other, Identity("AUTRE", "AUTRE")));
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  EXPECT_TRUE(std::filesystem::exists(client.settings.Bnkdir + "MIRVO.BNK"));
  EXPECT_EQ(bank.BankId, "AUTRE");
  EXPECT_EQ(bank.EntryFileName(0), "AUTRE.BNK");
  EXPECT_EQ(bank.EntryCount(), 1u);  // its top folder, not yet opened
  EXPECT_EQ(client.clearer.clears, 2);
  ASSERT_NE(bank.OpenFolder(other->topFolderId()), 0u);
  client.Disconnect();

  // Back to the first: its file is loaded, the folder is there without a
  // request, and the other bank was saved on the way.
  client.Serve(Config(catalogue, Identity("MIRVO-BANK", "MIRVO")));
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  EXPECT_TRUE(std::filesystem::exists(client.settings.Bnkdir + "AUTRE.BNK"));
  EXPECT_EQ(bank.BankId, "MIRVO-BANK");
  EXPECT_EQ(bank.EntryFileName(0), "MIRVO.BNK");
  EXPECT_EQ(bank.EntryCount(), held);
  EXPECT_TRUE(bank.FindEntry(top)->kind & bank::KindContentCurrent);
  const int requests = client.service().summary().requests;
  EXPECT_NE(bank.OpenFolder(top), 0u);
  EXPECT_EQ(client.service().summary().requests, requests);
  client.Disconnect();
}

TEST_F(CatalogueTest, AServiceThatForbidsKeepingTheBankIsNotSaved) {
  service::BankIdentity identity = Identity("SECRET", "SECRET");
  identity.allowKeep = false;
  client.Serve(Config(Generated(3, 1, 4), identity));
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  EXPECT_TRUE(client.bank.BankSaveDisabled);
  ASSERT_NE(client.bank.OpenFolder(client.bank.TopFolderId), 0u);
  client.Disconnect();
  client.bank.SaveBank();
  EXPECT_FALSE(std::filesystem::exists(client.settings.Bnkdir + "SECRET.BNK"));
}

// The wait-for-end bit: the identification handler runs a receive of its own
// inside the opening transfer, and the window goes on in step afterwards.
TEST_F(CatalogueTest, IdentificationThatWaitsForTheEndOfTransfer) {
  auto catalogue = Generated(5, 2, 6);
  service::BankIdentity identity = Identity("ATTENTE", "ATTENTE");
  identity.waitForEnd = true;
  client.Serve(Config(catalogue, identity));
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  EXPECT_EQ(client.sessionResult, 0) << client.Log();
  EXPECT_TRUE(client.service().log().Contains("(wait for end)"));
  EXPECT_EQ(client.bank.BankId, "ATTENTE");
  EXPECT_EQ(client.bank.BankStamp, catalogue->bankStamp());
  EXPECT_FALSE(client.timedOut);

  // The next exchanges run normally on the shared window.
  const uint32_t top = catalogue->topFolderId();
  ASSERT_NE(client.bank.OpenFolder(top), 0u) << client.Log();
  uint32_t file = 0;
  for (const service::CatalogueEntry* e : catalogue->Children(top))
    if (e->kind & service::kKindFile) file = e->id;
  ASSERT_NE(file, 0u);
  const std::string name = client.bank.EntryFileName(file);
  ASSERT_EQ(client.Download(file, name, 0), receive::TransferCompleted) << client.Log();
  EXPECT_TRUE(ReadFile(client.Received(name)) ==
              GeneratedContent(5, file, 0, catalogue->Find(file)->size));
  EXPECT_EQ(client.service().summary().retransmissions, 0);
  client.Disconnect();
}

// A completion of the whole generated catalogue, then the bank saved and
// loaded into a fresh bank.
TEST_F(CatalogueTest, CompleteBankFetchesEverythingAndSurvivesSaveAndLoad) {
  auto catalogue = Generated(31, 12, 90);
  client.Serve(Config(catalogue, Identity("COMPLETE", "COMPLET")));
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  client.deadline = client.clock.NowMicros() + 36'000 * kSecond;
  bank::Bank& bank = client.bank;
  // The service cannot list the root itself (see the disabled test below):
  // the root's content, the top folder, came with the identification.
  bank.Root().kind |= bank::KindContentCurrent;
  bank.CompleteBank(bank::kCompleteSubtree);
  EXPECT_EQ(client.transfer.AbortFlag, 0) << client.Log();
  EXPECT_FALSE(client.timedOut);

  ExpectBankHolds(bank, *catalogue);
  EXPECT_EQ(bank.EntryCount(), catalogue->size());
  for (const auto& [id, e] : catalogue->entries()) {
    BankEntry* got = bank.FindEntry(id);
    if (got == nullptr) continue;
    if (e.kind & service::kKindFolder) {
      EXPECT_TRUE(got->kind & bank::KindContentCurrent) << id;
      EXPECT_EQ(got->folderStamp, catalogue->bankStamp()) << id;
    }
    if (e.kind & service::kKindHasDescription) {
      EXPECT_TRUE(got->kind & bank::KindDescriptionCurrent) << id;
      EXPECT_EQ(got->description, e.description) << id;
    } else {
      EXPECT_FALSE(got->description.has_value()) << id;
    }
  }
  // A second completion has nothing left to ask.
  const int requests = client.service().summary().requests;
  bank.CompleteBank(bank::kCompleteSubtree);
  EXPECT_EQ(client.service().summary().requests, requests);
  client.Disconnect();

  ASSERT_EQ(bank.SaveBank(), 0);
  EXPECT_TRUE(client.ui.messages.empty());
  talvoret::testing::FakeUi ui;
  bank::BufferedFiles files(ui);
  platform::TransferState transfer;
  bank::Bank loaded(files, client.settings, transfer);
  loaded.InitBank();
  loaded.OpenBank("COMPLET");
  EXPECT_EQ(loaded.BankId, "COMPLETE");
  EXPECT_EQ(loaded.BankStamp, bank.BankStamp);
  ASSERT_EQ(loaded.EntryCount(), bank.EntryCount());
  for (BankEntry* e = &bank.Root(); e != nullptr; e = e->next) {
    BankEntry* got = loaded.FindEntry(e->id);
    ASSERT_NE(got, nullptr) << e->id;
    EXPECT_EQ(loaded.EntryFileName(e->id), bank.EntryFileName(e->id));
    EXPECT_EQ(got->kind, e->kind) << e->id;
    EXPECT_EQ(got->size, e->size) << e->id;
    EXPECT_EQ(got->date, e->date) << e->id;
    EXPECT_EQ(got->folderStamp, e->folderStamp) << e->id;
    EXPECT_EQ(got->description, e->description) << e->id;
    EXPECT_EQ(got->parent ? got->parent->id : 0xFFFFFFFFu, e->parent ? e->parent->id : 0xFFFFFFFFu);
  }
  for (const auto& [id, e] : catalogue->entries()) {
    if (!(e.kind & service::kKindFolder)) continue;
    std::vector<uint32_t> a, b;
    for (BankEntry* c = bank.FindEntry(id)->firstChild; c; c = c->nextSibling) a.push_back(c->id);
    for (BankEntry* c = loaded.FindEntry(id)->firstChild; c; c = c->nextSibling) b.push_back(c->id);
    // Records are put back one by one, each at the front of its folder.
    EXPECT_EQ(std::vector<uint32_t>(a.rbegin(), a.rend()), b) << id;
  }
  EXPECT_TRUE(ui.messages.empty());
}

// Catalogue streams through a damaged line: a resent directory frame must
// not put its entries twice or lose any, and the wait-for-end
// identification keeps the window in step when its frames are damaged.
struct NoisyCatalogueCase {
  const char* name;
  const LinkSetup* link;
  bool waitForEnd;
  uint64_t seed;
};

class NoisyCatalogueTest : public ::testing::TestWithParam<NoisyCatalogueCase> {};

TEST_P(NoisyCatalogueTest, CompletionThroughADamagedLineHoldsTheWholeCatalogue) {
  const NoisyCatalogueCase& c = GetParam();
  Client client(*c.link);
  auto catalogue = Generated(c.seed, 20, 400);
  service::ServiceConfig config = ServiceFor(*c.link);
  config.catalogue = catalogue;
  config.identity = Identity("BRUIT", "BRUIT");
  config.identity.waitForEnd = c.waitForEnd;
  config.encoding.choice = service::EncodingChoice::Mix;
  config.seed = c.seed;
  config.impairments.corruptRate = 1e-4;
  config.impairments.dropRate = 5e-5;
  config.impairments.strayRate = 5e-5;
  client.Serve(config);
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  ASSERT_EQ(client.sessionResult, 0) << client.Log();
  EXPECT_EQ(client.bank.BankId, "BRUIT");
  client.deadline = client.clock.NowMicros() + 36'000 * kSecond;
  client.bank.Root().kind |= bank::KindContentCurrent;  // see the disabled test below
  client.bank.CompleteBank(bank::kCompleteSubtree);
  EXPECT_EQ(client.transfer.AbortFlag, 0) << client.Log();
  EXPECT_GT(client.service().summary().impairedBytes, 0);
  EXPECT_GT(client.service().summary().retransmissions, 0);
  ExpectBankHolds(client.bank, *catalogue);
  EXPECT_EQ(client.bank.EntryCount(), catalogue->size());
  for (const auto& [id, e] : catalogue->entries()) {
    if (e.kind & service::kKindHasDescription) {
      EXPECT_EQ(client.bank.FindEntry(id)->description, e.description) << id;
    }
  }
  client.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    Links, NoisyCatalogueTest,
    ::testing::Values(NoisyCatalogueCase{"Minitel7Bit", &kMinitel7Bit, false, 41},
                      NoisyCatalogueCase{"Minitel7BitWaitForEnd", &kMinitel7Bit, true, 42},
                      NoisyCatalogueCase{"Photo8BitWaitForEnd", &kPhoto8Bit, true, 43},
                      NoisyCatalogueCase{"Fast8Bit", &kDirect8Bit, false, 44},
                      NoisyCatalogueCase{"Fast8BitWaitForEnd", &kDirect8Bit, true, 45}),
    [](const ::testing::TestParamInfo<NoisyCatalogueCase>& info) {
      return std::string(info.param.name);
    });

// A session whose identification waits for the end of transfer on a line
// that damages frames: the identification is handled once, the nested
// receive takes the end frame, and the next exchanges run on the same window.
void SessionWithDamagedIdentification(uint64_t seed) {
  Client client(kMinitel7Bit);
  auto catalogue = Generated(8, 2, 10);
  service::ServiceConfig config = ServiceFor(kMinitel7Bit);
  config.catalogue = catalogue;
  config.identity = Identity("ABIME", "ABIME");
  config.identity.waitForEnd = true;
  config.seed = seed;
  config.impairments.corruptRate = 4e-3;
  // The seeds damage the identification frame as base-125 writes it.
  config.encoding.choice = service::EncodingChoice::Base125;
  client.Serve(config);
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  ASSERT_EQ(client.sessionResult, 0) << client.Log();
  const service::ServiceLog& log = client.service().log();
  EXPECT_GE(log.Count("frame resent"), 1) << client.Log();
  EXPECT_EQ(log.Count("request: identification"), 1) << client.Log();
  EXPECT_EQ(client.bank.BankId, "ABIME");
  EXPECT_EQ(client.clearer.clears, 1);
  EXPECT_EQ(client.bank.BankStamp, catalogue->bankStamp());
  ASSERT_NE(client.bank.OpenFolder(catalogue->topFolderId()), 0u) << client.Log();
  EXPECT_EQ(client.Chain(catalogue->topFolderId()).size(),
            catalogue->Children(catalogue->topFolderId()).size());
  EXPECT_EQ(client.transfer.AbortFlag, 0);
  client.Disconnect();
}

class DamagedIdentificationTest : public ::testing::TestWithParam<uint64_t> {};

TEST_P(DamagedIdentificationTest, ResentFramesKeepTheSessionInStep) {
  SessionWithDamagedIdentification(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, DamagedIdentificationTest, ::testing::Values(3, 68));

// With these seeds the identification frame (slot s) is damaged and resent,
// so the end-of-transfer frame (slot s+1) arrives and waits in the window
// first. The nested receive of the identification's handler must hand that
// waiting frame on at once: no new frame will come to trigger it, and after
// 5 s the loop would send the identification request again.
class EndFrameWaitingTest : public ::testing::TestWithParam<uint64_t> {};

TEST_P(EndFrameWaitingTest, TheNestedReceiveHandsOnAnEndFrameAlreadyWaiting) {
  SessionWithDamagedIdentification(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, EndFrameWaitingTest, ::testing::Values(4, 5, 17));

// The completion starts with the root: OpenFolder (0) asks for folder 0,
// which the service must answer with a directory holding the top folder;
// anything else ends at the error limit with AbortFlag set, and nothing
// below the root is ever completed.
TEST_F(CatalogueTest, TheRootFolderIsListedSoACompletionCanStartThere) {
  auto catalogue = Generated(31, 3, 10);
  client.Serve(Config(catalogue, Identity("COMPLETE", "COMPLET")));
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  client.deadline = client.clock.NowMicros() + 36'000 * kSecond;
  EXPECT_EQ(client.bank.OpenFolder(0), catalogue->topFolderId());
  EXPECT_EQ(client.transfer.AbortFlag, 0) << client.Log();
  EXPECT_TRUE(client.bank.Root().kind & bank::KindContentCurrent);
  client.bank.CompleteBank(bank::kCompleteSubtree);
  EXPECT_EQ(client.transfer.AbortFlag, 0);
  EXPECT_EQ(client.bank.EntryCount(), catalogue->size());
  client.Disconnect();
}

// A served directory tree that changes between two calls.
class ServedTreeTest : public ::testing::Test {
 protected:
  ServedTreeTest() : client(kMinitel7Bit) {
    root = client.dir / "served";
    state = client.dir / "service.state";
    std::filesystem::create_directories(root + "/Jeux");
    std::filesystem::create_directories(root + "/Textes");
    WriteFile(root + "/Jeux/morpion.zip", std::string(7000, 'm'));
    WriteFile(root + "/Jeux/dames.zip", std::string(3000, 'd'));
    WriteFile(root + "/Textes/lisez.txt", "Bonjour\n");
    WriteFile(root + "/Textes/lisez.txt.desc", "Première ligne\nDeuxième ligne\n");
  }
  std::shared_ptr<const service::Catalogue> Load() {
    std::string error;
    std::shared_ptr<const service::Catalogue> catalogue =
        service::LoadDirectoryCatalogue(root, state, &error);
    EXPECT_NE(catalogue, nullptr) << error;
    return catalogue;
  }
  service::ServiceConfig Config(std::shared_ptr<const service::Catalogue> catalogue) {
    service::ServiceConfig config = ServiceFor(kMinitel7Bit);
    config.catalogue = std::move(catalogue);
    return config;
  }
  Client client;
  std::string root, state;
};

TEST_F(ServedTreeTest, NewsMarksTheChangedFolderAndItsChangesAreFetchedSinceItsStamp) {
  auto first = Load();
  ASSERT_NE(first, nullptr);
  client.Serve(Config(first));
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  bank::Bank& bank = client.bank;
  const uint32_t top = bank.TopFolderId;
  ASSERT_NE(bank.OpenFolder(top), 0u) << client.Log();
  const uint32_t jeux = ChildNamed(client, top, "JEUX");
  const uint32_t textes = ChildNamed(client, top, "TEXTES");
  ASSERT_NE(jeux, 0u);
  ASSERT_NE(textes, 0u);
  ASSERT_NE(bank.OpenFolder(jeux), 0u);
  ASSERT_NE(bank.OpenFolder(textes), 0u);
  const uint32_t dames = ChildNamed(client, jeux, "DAMES.ZIP");
  ASSERT_NE(dames, 0u);
  const uint32_t lisez = ChildNamed(client, textes, "LISEZ.TXT");
  ASSERT_NE(lisez, 0u);
  EXPECT_EQ(bank.GetDescription(lisez), "Premi\x8Are ligne\nDeuxi\x8Ame ligne");
  const int32_t stamp = bank.FindEntry(jeux)->folderStamp;
  EXPECT_EQ(stamp, first->bankStamp());
  client.Disconnect();

  // A new game, one gone.
  WriteFile(root + "/Jeux/echecs.zip", std::string(12345, 'e'));
  std::filesystem::remove(root + "/Jeux/dames.zip");
  auto second = Load();
  ASSERT_NE(second, nullptr);
  ASSERT_GT(second->bankStamp(), first->bankStamp());
  client.Serve(Config(second));
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  EXPECT_TRUE(client.service().log().Contains("request: news since " + std::to_string(stamp)))
      << client.Log();
  EXPECT_EQ(bank.BankStamp, second->bankStamp());
  EXPECT_FALSE(bank.FindEntry(jeux)->kind & bank::KindContentCurrent);
  EXPECT_TRUE(bank.FindEntry(textes)->kind & bank::KindContentCurrent);

  ASSERT_NE(bank.OpenFolder(jeux), 0u) << client.Log();
  EXPECT_TRUE(client.service().log().Contains("request: folder " + std::to_string(jeux) +
                                              " since " + std::to_string(stamp)))
      << client.Log();
  EXPECT_TRUE(bank.FindEntry(jeux)->kind & bank::KindContentCurrent);
  EXPECT_EQ(bank.FindEntry(jeux)->folderStamp, second->bankStamp());
  EXPECT_EQ(bank.FindEntry(dames), nullptr);
  const uint32_t echecs = ChildNamed(client, jeux, "ECHECS.ZIP");
  ASSERT_NE(echecs, 0u);
  EXPECT_EQ(bank.EntrySize(echecs), 12345);
  ExpectBankHolds(bank, *second);

  // The new file itself.
  ASSERT_EQ(client.Download(echecs, "ECHECS.ZIP", 0), receive::TransferCompleted);
  EXPECT_EQ(ReadFile(client.Received("ECHECS.ZIP")), std::string(12345, 'e'));
  // The unchanged folder is not asked again.
  const int requests = client.service().summary().requests;
  bank.OpenFolder(textes);
  EXPECT_EQ(client.service().summary().requests, requests);
  client.Disconnect();

  // A new description, and a whole folder gone with its files.
  WriteFile(root + "/Textes/lisez.txt.desc", "Nouvelle version\n");
  std::filesystem::remove_all(root + "/Jeux");
  auto third = Load();
  ASSERT_NE(third, nullptr);
  ASSERT_GT(third->bankStamp(), second->bankStamp());
  client.Serve(Config(third));
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  EXPECT_TRUE(
      client.service().log().Contains("request: news since " + std::to_string(second->bankStamp())))
      << client.Log();
  EXPECT_FALSE(bank.FindEntry(top)->kind & bank::KindContentCurrent);
  EXPECT_FALSE(bank.FindEntry(textes)->kind & bank::KindContentCurrent);
  ASSERT_NE(bank.OpenFolder(textes), 0u) << client.Log();
  // Only the kind changed: the held text is stale and fetched again.
  EXPECT_FALSE(bank.FindEntry(lisez)->kind & bank::KindDescriptionCurrent);
  EXPECT_EQ(bank.GetDescription(lisez), "Nouvelle version");
  EXPECT_TRUE(bank.FindEntry(lisez)->kind & bank::KindDescriptionCurrent);
  bank.OpenFolder(kParentFolderId);
  bank.OpenFolder(top);
  EXPECT_TRUE(client.service().log().Contains("request: folder " + std::to_string(top) + " since " +
                                              std::to_string(first->bankStamp())))
      << client.Log();
  EXPECT_EQ(bank.FindEntry(jeux), nullptr);
  EXPECT_EQ(bank.FindEntry(echecs), nullptr);
  EXPECT_EQ(client.Chain(top), std::vector<uint32_t>{textes});
  ExpectBankHolds(bank, *third);
  EXPECT_EQ(bank.EntryCount(), 3u);  // top folder, TEXTES, LISEZ.TXT
  client.Disconnect();
}

// The program started again: the bank saved by the last run is opened from
// its file, and the first call asks for the news since the file's stamp.
TEST_F(ServedTreeTest, ABankLoadedFromItsFileAsksForTheNewsSinceItsStamp) {
  auto first = Load();
  ASSERT_NE(first, nullptr);
  client.Serve(Config(first));
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  const uint32_t top = client.bank.TopFolderId;
  ASSERT_NE(client.bank.OpenFolder(top), 0u);
  const uint32_t jeux = ChildNamed(client, top, "JEUX");
  ASSERT_NE(client.bank.OpenFolder(jeux), 0u);
  client.Disconnect();
  ASSERT_EQ(client.bank.SaveBank(), 0);

  WriteFile(root + "/Jeux/echecs.zip", std::string(500, 'e'));
  auto second = Load();
  ASSERT_NE(second, nullptr);

  Client next(kMinitel7Bit);
  next.settings.Bnkdir = client.settings.Bnkdir;
  next.bank.InitBank();
  next.bank.OpenBank("TALVORET");
  ASSERT_EQ(next.bank.BankId, "TALVORET");
  ASSERT_EQ(next.bank.BankStamp, first->bankStamp());
  ASSERT_TRUE(next.bank.FindEntry(jeux)->kind & bank::KindContentCurrent);
  next.Serve(Config(second));
  const int clears = next.clearer.clears;
  ASSERT_EQ(next.Connect(), 0) << next.Log();
  EXPECT_EQ(next.clearer.clears, clears);  // the same bank: nothing cleared
  EXPECT_TRUE(
      next.service().log().Contains("request: news since " + std::to_string(first->bankStamp())))
      << next.Log();
  EXPECT_FALSE(next.bank.FindEntry(jeux)->kind & bank::KindContentCurrent);
  ASSERT_NE(next.bank.OpenFolder(jeux), 0u);
  EXPECT_NE(ChildNamed(next, jeux, "ECHECS.ZIP"), 0u);
  EXPECT_NE(ChildNamed(next, jeux, "MORPION.ZIP"), 0u);
  ExpectBankHolds(next.bank, *second, false);
  next.Disconnect();
}

}  // namespace
}  // namespace talvoret::integration
