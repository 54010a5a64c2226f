// SPDX-License-Identifier: GPL-3.0-or-later
// Files from the simulated service into real files through the whole client:
// the call and login, the opening exchange, the folder listing, then the
// file stream through a damaged line (corrupted and lost bytes, stray frame
// starts) for every frame encoding on every link profile; resuming from an
// offset, and a stream the server breaks off.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/harness.h"

namespace talvoret::integration {
namespace {

constexpr uint64_t kSeed = 4242;

// One large file and a small one, in the top folder.
std::shared_ptr<const service::Catalogue> TwoFiles(uint32_t minSize, uint32_t maxSize) {
  service::GeneratedShape shape;
  shape.seed = kSeed;
  shape.folders = 0;
  shape.files = 1;
  shape.minSize = minSize;
  shape.maxSize = maxSize;
  return service::GenerateCatalogue(shape);
}

constexpr uint32_t kFileId = 2;  // the first generated file

struct NoisyCase {
  const char* name;
  const LinkSetup* link;
  service::EncodingChoice encoding;
  uint64_t seed;
};

class NoisyTransferTest : public ::testing::TestWithParam<NoisyCase> {};

TEST_P(NoisyTransferTest, ArrivesByteIdenticalInTheReceptionDirectory) {
  const NoisyCase& c = GetParam();
  Client client(*c.link);
  service::ServiceConfig config = ServiceFor(*c.link);
  config.catalogue = TwoFiles(260 * 1024 + 77, 260 * 1024 + 77);
  config.encoding.choice = c.encoding;
  config.seed = c.seed;
  // A handful of damaged frames per transfer, under the error limit; the
  // seeds are chosen so that every kind of damage occurs.
  config.impairments.corruptRate = 8e-6;
  config.impairments.dropRate = 7e-6;
  config.impairments.strayRate = 7e-6;
  client.Serve(config);

  ASSERT_EQ(client.Connect(), 0) << client.Log();
  ASSERT_EQ(client.sessionResult, 0) << client.Log();
  EXPECT_EQ(client.profile, service::ProfileFor(config));
  const uint32_t top = client.bank.TopFolderId;
  ASSERT_EQ(client.bank.OpenFolder(top), kFileId) << client.Log();
  const std::string name = client.bank.EntryFileName(kFileId);
  const int32_t size = client.bank.EntrySize(kFileId);
  ASSERT_EQ(size, 260 * 1024 + 77);

  ASSERT_EQ(client.Download(kFileId, name, 0), receive::TransferCompleted) << client.Log();
  const std::string got = ReadFile(client.Received(name));
  EXPECT_EQ(got.size(), static_cast<size_t>(size));
  EXPECT_TRUE(got == GeneratedContent(kSeed, kFileId, 0, static_cast<uint64_t>(size)));
  EXPECT_FALSE(client.timedOut);
  EXPECT_TRUE(client.ui.messages.empty()) << client.ui.messages.front().text;
  EXPECT_EQ(client.ui.progressTitle, "Réception de " + name);

  // The line really was damaged, the client asked for what it lost, and the
  // encoding asked for carried the frames.
  const service::CallSummary& summary = client.service().summary();
  const service::ServiceLog& log = client.service().log();
  EXPECT_GE(log.Count("impairment: corrupted byte"), 1);
  EXPECT_GE(log.Count("impairment: dropped byte"), 1);
  EXPECT_GE(log.Count("impairment: stray 0x04"), 1);
  EXPECT_FALSE(client.ui.errors.empty());
  EXPECT_GT(summary.retransmissions, 0);
  if (c.encoding != service::EncodingChoice::Mix) {
    EXPECT_EQ(summary.encodings.size(), 1u) << summary.ToString();
  } else {
    EXPECT_GE(summary.encodings.size(), 2u) << summary.ToString();
  }
  client.Disconnect();
}

using E = service::EncodingChoice;
INSTANTIATE_TEST_SUITE_P(
    EncodingsAndLinks, NoisyTransferTest,
    ::testing::Values(NoisyCase{"Minitel7BitBase125", &kMinitel7Bit, E::Base125, 111},
                      NoisyCase{"Minitel7BitLiteral", &kMinitel7Bit, E::Literal, 12},
                      NoisyCase{"Minitel7BitGroup", &kMinitel7Bit, E::Group, 13},
                      NoisyCase{"Minitel7BitMix", &kMinitel7Bit, E::Mix, 14},
                      NoisyCase{"Photo8BitBase125", &kPhoto8Bit, E::Base125, 121},
                      NoisyCase{"Photo8BitLiteral", &kPhoto8Bit, E::Literal, 322},
                      NoisyCase{"Photo8BitGroup", &kPhoto8Bit, E::Group, 23},
                      NoisyCase{"Photo8BitMix", &kPhoto8Bit, E::Mix, 24},
                      NoisyCase{"Fast8BitBase125", &kDirect8Bit, E::Base125, 31},
                      NoisyCase{"Fast8BitLiteral", &kDirect8Bit, E::Literal, 132},
                      NoisyCase{"Fast8BitGroup", &kDirect8Bit, E::Group, 33},
                      NoisyCase{"Fast8BitMix", &kDirect8Bit, E::Mix, 34}),
    [](const ::testing::TestParamInfo<NoisyCase>& info) { return std::string(info.param.name); });

class ResumeTest : public ::testing::TestWithParam<const LinkSetup*> {};

TEST_P(ResumeTest, APartialFileIsCompletedFromItsSize) {
  Client client(*GetParam());
  service::ServiceConfig config = ServiceFor(*GetParam());
  config.catalogue = TwoFiles(90'000, 90'000);
  client.Serve(config);
  const int32_t offset = 31'337;
  WriteFile(client.Received(config.catalogue->Find(kFileId)->FileName()),
            GeneratedContent(kSeed, kFileId, 0, offset));

  ASSERT_EQ(client.Connect(), 0) << client.Log();
  const std::string file = config.catalogue->Find(kFileId)->FileName();
  ASSERT_EQ(client.Download(kFileId, file, offset), receive::TransferCompleted) << client.Log();
  EXPECT_TRUE(client.service().log().Contains("request: file 2 (" + file + ") from 31337"))
      << client.Log();
  // Only the rest crossed the line.
  EXPECT_EQ(client.service().summary().fileBytes, 90'000 - offset);
  EXPECT_TRUE(ReadFile(client.Received(file)) == GeneratedContent(kSeed, kFileId, 0, 90'000));
  // The progress counts from the offset.
  EXPECT_EQ(client.ui.progressTexts[platform::progress::kReceived], "90000");
  EXPECT_EQ(client.transfer.ResumeBase, 0);
  client.Disconnect();
}

TEST_P(ResumeTest, AStreamBrokenOffByTheServerEndsWithTwoAndIsResumedOnTheNextCall) {
  Client client(*GetParam());
  service::ServiceConfig config = ServiceFor(*GetParam());
  config.catalogue = TwoFiles(120'000, 120'000);
  // Every session breaks its first file stream off after 50000 bytes.
  config.impairments.abortFileAfterBytes = 50'000;
  client.Serve(config);
  const std::string file = config.catalogue->Find(kFileId)->FileName();

  ASSERT_EQ(client.Connect(), 0) << client.Log();
  int16_t result = client.Download(kFileId, file, 0);
  std::vector<size_t> sizes;
  // As the download job does: call again and go on from what the disk holds.
  while (result == receive::TransferAborted && sizes.size() < 5) {
    EXPECT_EQ(client.transfer.AbortFlag, 0);  // the server's doing, not the client's
    const std::string partial = ReadFile(client.Received(file));
    sizes.push_back(partial.size());
    EXPECT_TRUE(partial == GeneratedContent(kSeed, kFileId, 0, partial.size()));
    client.Disconnect();
    ASSERT_EQ(client.Connect(), 0) << client.Log();
    result = client.Download(kFileId, file, static_cast<int32_t>(partial.size()));
  }
  EXPECT_EQ(result, receive::TransferCompleted) << client.Log();
  EXPECT_EQ(sizes, (std::vector<size_t>{50'000, 100'000}));
  EXPECT_TRUE(ReadFile(client.Received(file)) == GeneratedContent(kSeed, kFileId, 0, 120'000));
  EXPECT_TRUE(client.ui.messages.empty());
  client.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Links, ResumeTest,
                         ::testing::Values(&kMinitel7Bit, &kPhoto8Bit, &kDirect8Bit,
                                           &kDirect8BitCnx),
                         [](const ::testing::TestParamInfo<const LinkSetup*>& info) {
                           return std::string(info.param->name);
                         });

// The real line rates, on a clean line: the client's time-outs, pacing and
// acknowledgements fit the time a frame takes to cross, so nothing is
// counted as an error, and the file takes little more than the line's time.
struct RateCase {
  const char* name;
  const LinkSetup* link;
  int down;
  int up;
  int bitsPerCharacter;
};

class LineRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(LineRateTest, AFileCrossesWithoutSpuriousErrors) {
  const RateCase& c = GetParam();
  Client client(*c.link);
  service::ServiceConfig config = ServiceFor(*c.link);
  config.catalogue = TwoFiles(40'000, 40'000);
  config.rates = {c.down, c.up, c.bitsPerCharacter};
  client.Serve(config);
  const std::string file = config.catalogue->Find(kFileId)->FileName();
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  ASSERT_EQ(client.sessionResult, 0) << client.Log();
  const int64_t start = client.clock.NowMicros();
  ASSERT_EQ(client.Download(kFileId, file, 0), receive::TransferCompleted) << client.Log();
  const double seconds = static_cast<double>(client.clock.NowMicros() - start) / kSecond;
  EXPECT_TRUE(ReadFile(client.Received(file)) == GeneratedContent(kSeed, kFileId, 0, 40'000));
  EXPECT_TRUE(client.ui.errors.empty()) << client.ui.errors.front();
  EXPECT_EQ(client.service().summary().retransmissions, 0) << client.Log();
  // The characters the file took on the line, at the line's rate.
  const double lineSeconds =
      static_cast<double>(client.service().summary().bytesDown) * c.bitsPerCharacter / c.down;
  EXPECT_LT(seconds, lineSeconds * 1.5) << seconds << " s for " << lineSeconds << " s of line";
  EXPECT_GT(seconds, 40'000.0 * c.bitsPerCharacter / c.down);
  client.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Rates, LineRateTest,
                         ::testing::Values(RateCase{"V23Minitel", &kMinitel7Bit, 1200, 75, 10},
                                           RateCase{"Photo", &kPhoto8Bit, 4800, 4800, 10},
                                           RateCase{"Direct", &kDirect8Bit, 19200, 19200, 10}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                           return std::string(info.param.name);
                         });

// A line too damaged to go on: at the error limit the user is told, the
// server is asked to abort, and what reached the disk is an intact start of
// the file that a later call on a better line completes.
TEST(ErrorLimitTest, ATooDamagedTransferStopsWithAnIntactPartialFile) {
  Client client(kMinitel7Bit);
  service::ServiceConfig config = ServiceFor(kMinitel7Bit);
  config.catalogue = TwoFiles(150'000, 150'000);
  config.seed = 9;
  config.impairments.corruptRate = 1e-3;
  client.Serve(config);
  const std::string file = config.catalogue->Find(kFileId)->FileName();
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  const int16_t result = client.Download(kFileId, file, 0);
  EXPECT_NE(result, receive::TransferCompleted);
  EXPECT_EQ(client.transfer.AbortFlag, 1);
  ASSERT_FALSE(client.ui.messages.empty());
  EXPECT_EQ(client.ui.messages[0].text, "Le téléchargement est interrompu.");
  EXPECT_EQ(client.ui.messages[0].caption, "Trop d'erreurs!");
  EXPECT_GE(client.ui.errors.size(), 13u);
  EXPECT_TRUE(client.service().log().Contains("request: interrupt"));
  const std::string partial = ReadFile(client.Received(file));
  EXPECT_LT(partial.size(), 150'000u);
  EXPECT_TRUE(partial == GeneratedContent(kSeed, kFileId, 0, partial.size()));
  client.Disconnect();

  client.sessionConfig.impairments = {};
  client.ui.messages.clear();
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  ASSERT_EQ(client.Download(kFileId, file, static_cast<int32_t>(partial.size())),
            receive::TransferCompleted)
      << client.Log();
  EXPECT_TRUE(ReadFile(client.Received(file)) == GeneratedContent(kSeed, kFileId, 0, 150'000));
  EXPECT_TRUE(client.ui.messages.empty());
  client.Disconnect();
}

// The user's cancel button while a file comes in: asked whether to
// interrupt, the answer yes sends the interrupt request, the server aborts
// the stream, and what came so far stays on disk for a later resume.
TEST(InterruptTest, TheUserInterruptsAFileAndThePartIsKept) {
  Client client(kMinitel7Bit);
  service::ServiceConfig config = ServiceFor(kMinitel7Bit);
  config.catalogue = TwoFiles(200'000, 200'000);
  client.Serve(config);
  const std::string file = config.catalogue->Find(kFileId)->FileName();
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  client.ui.defaultAnswer = platform::Answer::Yes;
  bool pressed = false;
  client.extraPump = [&] {
    const std::string& received = client.ui.progressTexts[platform::progress::kReceived];
    if (!pressed && !received.empty() && received[0] != '-' && std::stol(received) >= 50'000) {
      client.transfer.CancelFlag = 1;
      pressed = true;
    }
  };
  EXPECT_EQ(client.Download(kFileId, file, 0), receive::TransferAborted) << client.Log();
  client.extraPump = nullptr;
  EXPECT_TRUE(pressed);
  EXPECT_EQ(client.transfer.AbortFlag, 1);
  ASSERT_EQ(client.ui.messages.size(), 1u);
  EXPECT_EQ(client.ui.messages[0].text, "Souhaitez-vous interrompre le transfert?");
  EXPECT_TRUE(client.service().log().Contains("request: interrupt"));
  EXPECT_TRUE(client.service().log().Contains("stream aborted: interrupt request"));
  const std::string partial = ReadFile(client.Received(file));
  EXPECT_GE(partial.size(), 50'000u);
  EXPECT_LT(partial.size(), 200'000u);
  EXPECT_TRUE(partial == GeneratedContent(kSeed, kFileId, 0, partial.size()));

  // The connection goes on: the rest of the file, on the same window.
  ASSERT_EQ(client.Download(kFileId, file, static_cast<int32_t>(partial.size())),
            receive::TransferCompleted)
      << client.Log();
  EXPECT_TRUE(ReadFile(client.Received(file)) == GeneratedContent(kSeed, kFileId, 0, 200'000));
  client.Disconnect();
}

// A reception file that cannot be created: the message names the file, and
// the first data asks whether to interrupt; yes ends the transfer.
TEST(InterruptTest, AFileThatCannotBeWrittenAsksToInterrupt) {
  Client client(kDirect8BitCnx);
  service::ServiceConfig config = ServiceFor(kDirect8BitCnx);
  config.catalogue = TwoFiles(100'000, 100'000);
  client.Serve(config);
  WriteFile(client.dir / "plain", "not a directory");
  client.settings.Rcvdir = client.dir / "plain/";
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  client.ui.defaultAnswer = platform::Answer::Yes;
  const std::string file = config.catalogue->Find(kFileId)->FileName();
  EXPECT_EQ(client.Download(kFileId, file, 0), receive::TransferAborted) << client.Log();
  EXPECT_EQ(client.transfer.AbortFlag, 1);
  ASSERT_GE(client.ui.messages.size(), 2u);
  EXPECT_EQ(client.ui.messages[0].text, "Impossible d'ouvrir le fichier en écriture");
  EXPECT_EQ(client.ui.messages[0].caption, client.Received(file));
  EXPECT_EQ(client.ui.messages[1].text, "Souhaitez-vous interrompre le transfert?");
  EXPECT_TRUE(client.service().log().Contains("stream aborted: interrupt request"));

  // Somewhere writable, the same connection brings the whole file.
  client.settings.Rcvdir = client.dir / "recu/";
  client.ui.messages.clear();
  ASSERT_EQ(client.Download(kFileId, file, 0), receive::TransferCompleted) << client.Log();
  EXPECT_TRUE(ReadFile(client.Received(file)) == GeneratedContent(kSeed, kFileId, 0, 100'000));
  EXPECT_TRUE(client.ui.messages.empty());
  client.Disconnect();
}

// A direct link without the Connexion/Fin key: the line is the call, and
// the next opening of the line is a new one.
TEST(DirectLinkTest, ANewCallAfterTheLeaveRequestGetsThePageAgain) {
  Client client(kDirect8Bit);
  service::ServiceConfig config = ServiceFor(kDirect8Bit);
  config.catalogue = TwoFiles(1000, 1000);
  client.Serve(config);
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  client.Disconnect();
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  EXPECT_EQ(client.sessionResult, 0);
  EXPECT_EQ(client.bank.BankId, config.identity.bankId);
  client.Disconnect();
}

}  // namespace
}  // namespace talvoret::integration
