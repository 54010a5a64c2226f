// SPDX-License-Identifier: GPL-3.0-or-later
// Downloads checked against the service's file digests: asked only of a
// service that offers them and when Verifier is on; a bad block is cut off
// and received again; a local file is resumed only as far as it is the
// service's; what cannot be made to match fails and keeps the verified part.

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "download/download_fakes.h"
#include "protocol/file_digest.h"
#include "protocol/packed_int.h"
#include "protocol/server_side.h"

namespace talvoret::download {
namespace {

using testing::DownloadWorld;
using testing::FakeServer;
using testing::FileRow;
using testing::ReadAll;

// Plays whole downloads against a scripted server and checks what was requested, what ended up on
// disk and what the user was told. File and Digests queue the server's steps, which are used up in
// request order, so a test has to queue them in the order the download will ask. Get runs one
// download of DOOM.ZIP and keeps its verified flag. Blocks are 65536 bytes, so block 1 starts at
// 65536 and block 2, the last and shorter one, at 131072.
constexpr uint32_t kId = 42;
constexpr int32_t kSize = 150'000;  // two whole blocks and a part

// A fixed seed makes every call return the same bytes, so a server step can rebuild the content
// without capturing it.
std::string Original() {
  std::mt19937_64 rng(26);
  std::string out(kSize, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Flips one bit at an absolute position, so the length stays the same and exactly one block goes
// bad.
std::string Damaged(std::string bytes, size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
  return bytes;
}

// A prefix that covers the whole content is treated as 0: a request for all 150000 bytes gets the
// plain digests, which already describe the complete file.
std::string AnswerFor(const std::string& content, uint32_t prefix = 0) {
  protocol::ContentDigester digester(protocol::kMinDigestBlockSize,
                                     prefix < content.size() ? prefix : 0);
  digester.Update(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  return protocol::EncodeDigestAnswer(digester.Finish(kId));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class VerifiedDownload : public ::testing::Test {
 protected:
  // Digests are offered by default, and one Yes is queued for the question about resuming a
  // partial file.
  VerifiedDownload() {
    w.offersDigest = true;
    w.ui.answers.push_back(platform::Answer::Yes);  // resume, when asked
  }
  // The file stream of one transfer: bytes from `offset` of `content`.
  void File(std::string content) {
    w.server.steps.push_back([this, content](FakeServer& s) {
      // The offset is read when the step runs, from the request being answered, so one queued
      // content serves a fresh start and a resumed transfer alike. The limit below keeps substr
      // from throwing on an offset past the end.
      const uint32_t offset = LastOffset();
      return s.Send(content.substr(std::min<size_t>(offset, content.size())));
    });
  }
  // The answer is computed for the prefix named in the request that is being served.
  void Digests(const std::string& content) {
    w.server.steps.push_back([this, content](FakeServer& s) {
      s.digestAnswer = AnswerFor(content, LastPrefix());
      return receive::TransferCompleted;
    });
  }
  // Value 0 of an argument is the file id, and value 1 is the offset of a file request or the
  // prefix of a digest request. A malformed argument throws here and fails the test.
  uint32_t Argument(size_t i, size_t value) const {
    return protocol::ParseRequestArgument(w.server.requests[i].argument).value().at(value);
  }
  uint32_t LastOffset() const { return Argument(w.server.requests.size() - 1, 1); }
  // The prefix sits at the same position in a digest request as the offset in a file request.
  uint32_t LastPrefix() const { return LastOffset(); }
  // Operation and second value of every request.
  std::vector<std::pair<int, uint32_t>> Requests() const {
    std::vector<std::pair<int, uint32_t>> out;
    for (size_t i = 0; i < w.server.requests.size(); ++i)
      out.emplace_back(w.server.requests[i].operation, Argument(i, 1));
    return out;
  }
  // Each call makes new jobs, so nothing kept in them passes to a later call; the world with its
  // files, settings and messages stays. The flag has to be read before the jobs object goes away.
  int16_t Get() {
    DownloadJobs jobs = w.Jobs();
    const int16_t result = jobs.DownloadSelected(FileRow(kId, "DOOM", "ZIP", kSize));
    verified = jobs.LastFileVerified();
    return result;
  }
  std::string Received() const { return ReadAll(w.PathOf("DOOM.ZIP")); }
  std::string LastMessage() const {
    return w.ui.messages.empty() ? std::string() : w.ui.messages.back().text;
  }

  DownloadWorld w;
  const std::string original = Original();
  bool verified = false;
};

using protocol::RequestFileDigest;
using protocol::RequestFolderOrFile;
using Wire = std::vector<std::pair<int, uint32_t>>;

TEST_F(VerifiedDownload, AFileThatMatchesIsVerifiedAfterOneDigestRequest) {
  File(original);
  Digests(original);
  EXPECT_EQ(Get(), 0);
  EXPECT_TRUE(verified);
  EXPECT_EQ(Requests(), (Wire{{RequestFolderOrFile, 0}, {RequestFileDigest, 0}}));
  EXPECT_EQ(w.server.requests[1].argument, protocol::BuildRequestArgument({kId, 0}));
  EXPECT_EQ(w.server.kinds, (std::vector<int>{protocol::StreamFile, protocol::kDigestAnswerKind}));
  EXPECT_EQ(Received(), original);
}

TEST_F(VerifiedDownload, NoDigestIsAskedOfAServiceWithoutThemNorWithVerifierOff) {
  for (bool offered : {false, true}) {
    DownloadWorld& world = w;
    world.offersDigest = offered;
    // Each round takes away just one of the two conditions: first the offer with Verifier on, then
    // Verifier with the offer in place.
    world.settings.Verifier = offered ? 0 : 1;
    std::filesystem::remove(w.PathOf("DOOM.ZIP"));
    w.server.requests.clear();
    // The damaged byte goes unnoticed because nothing is compared. The download succeeds, but it
    // must not claim to be verified.
    File(Damaged(original, 100));
    EXPECT_EQ(Get(), 0);
    EXPECT_FALSE(verified);
    EXPECT_EQ(Requests(), (Wire{{RequestFolderOrFile, 0}})) << offered;
  }
}

TEST_F(VerifiedDownload, ABadBlockIsCutOffAndReceivedAgainOnTheSameCall) {
  // The call is already up, so connects staying at 0 shows that the repair needed no new one.
  w.session.connected = true;
  File(Damaged(original, 70'000));  // block 1
  Digests(original);
  // Byte 70000 is in block 1, so the file is cut to 65536 bytes and the second request starts
  // there. This step then sends only the rest.
  File(original);
  Digests(original);
  EXPECT_EQ(Get(), 0);
  EXPECT_TRUE(verified);
  EXPECT_EQ(Requests(), (Wire{{RequestFolderOrFile, 0},
                              {RequestFileDigest, 0},
                              {RequestFolderOrFile, 65536},
                              {RequestFileDigest, 0}}));
  EXPECT_EQ(w.session.connects, 0);
  EXPECT_EQ(Received(), original);
  EXPECT_EQ(LastMessage(), "Le téléchargement est terminé (fichier vérifié)");
}

// Byte 140000 is damaged in every transfer, so each resume at 131072 brings the same bad block
// again. After four transfers, each with its digest request (8 in all), the job gives up and keeps
// the two good blocks.
TEST_F(VerifiedDownload, RepairsThatLeaveTheSameBlockBadFailKeepingTheVerifiedPart) {
  for (int i = 0; i < 4; ++i) {
    File(Damaged(original, 140'000));  // block 2, every time
    Digests(original);
  }
  EXPECT_EQ(Get(), receive::TransferStopped);
  EXPECT_FALSE(verified);
  EXPECT_EQ(w.server.requests.size(), 8u);
  EXPECT_EQ(Received(), original.substr(0, 131072));
  EXPECT_EQ(LastMessage(),
            "Le téléchargement de DOOM.ZIP a échoué: le fichier reçu ne correspond pas à celui du "
            "service (vérifié par empreintes), même reçu à nouveau (4 fois); la partie vérifiée "
            "(131072 octets) est gardée");
}

TEST_F(VerifiedDownload, ARepairThatMovesOnStartsTheCountAgain) {
  // Each try damages a later block: never the same one twice.
  File(Damaged(original, 10));
  Digests(original);
  File(Damaged(original, 70'000));
  Digests(original);
  File(Damaged(original, 140'000));
  Digests(original);
  File(original);
  Digests(original);
  EXPECT_EQ(Get(), 0);
  EXPECT_TRUE(verified);
  EXPECT_EQ(Received(), original);
}

// A local file whose first good bytes are right and whose remaining bytes up to length are all
// wrong.
struct LocalCase {
  const char* what;
  size_t good;      // bytes of the local file that are the service's
  size_t length;    // bytes of the local file
  uint32_t resume;  // where the download goes on
};

class LocalPrefix : public VerifiedDownload, public ::testing::WithParamInterface<LocalCase> {};

TEST_P(LocalPrefix, IsResumedOnlyAsFarAsItIsTheServicesFile) {
  const LocalCase& c = GetParam();
  std::string local = original.substr(0, c.length);
  // XOR with a non-zero value changes every byte, so none past good can match by chance.
  for (size_t i = c.good; i < c.length; ++i) local[i] = static_cast<char>(local[i] ^ 0x5A);
  WriteFile(w.PathOf("DOOM.ZIP"), local);
  // Three steps are needed: digests that judge the local part, the remaining bytes, and digests of
  // the finished file.
  Digests(original);
  File(original);
  Digests(original);
  EXPECT_EQ(Get(), 0);
  EXPECT_TRUE(verified);
  EXPECT_EQ(Requests(), (Wire{{RequestFileDigest, static_cast<uint32_t>(c.length)},
                              {RequestFolderOrFile, c.resume},
                              {RequestFileDigest, 0}}));
  EXPECT_EQ(Received(), original);
}

// The local length is sent as the prefix, so a true part can be resumed even inside a block, at
// 100000. With only byte 99999 wrong, the part from 65536 on fails and the resume falls back to
// 65536. An error in the first block leaves nothing, so the resume is at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalPrefix,
    ::testing::Values(LocalCase{"a true prefix inside a block", 100'000, 100'000, 100'000},
                      LocalCase{"a true prefix of whole blocks", 131072, 131072, 131072},
                      LocalCase{"wrong inside its last part", 99'999, 100'000, 65536},
                      LocalCase{"wrong in its first block", 5, 100'000, 0},
                      LocalCase{"an unrelated smaller file", 0, 40'000, 0}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so the other
      // characters of the description are replaced. The cast is needed because isalnum is
      // undefined for negative char values.
      std::string name = info.param.what;
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST_F(VerifiedDownload, ALocalCopyThatIsTheWholeFileIsVerifiedWithoutReceivingIt) {
  WriteFile(w.PathOf("DOOM.ZIP"), original);
  // No file step is queued: the single digest request, with the full length as its prefix, has to
  // settle the matter.
  Digests(original);
  EXPECT_EQ(Get(), 0);
  EXPECT_TRUE(verified);
  EXPECT_EQ(Requests(), (Wire{{RequestFileDigest, static_cast<uint32_t>(kSize)}}));
}

TEST_F(VerifiedDownload, ADamagedAnswerIsAskedAgainThenTheFileFailsUnverified) {
  File(original);
  for (int i = 0; i < 2; ++i) {
    w.server.steps.push_back([](FakeServer& s) {
      std::string bytes = AnswerFor(Original());
      // One flipped bit in the encoded answer must be noticed and must not be taken for a bad
      // file. The file is requested once and the digests three times, 4 requests in all.
      bytes[20] = static_cast<char>(bytes[20] ^ 1);
      s.digestAnswer = bytes;
      return receive::TransferCompleted;
    });
  }
  Digests(original);
  EXPECT_EQ(Get(), 0);
  EXPECT_TRUE(verified);
  EXPECT_EQ(w.server.requests.size(), 4u);

  // Three in a row: the file is kept, and the job fails.
  std::filesystem::remove(w.PathOf("DOOM.ZIP"));
  w.server.requests.clear();
  File(original);
  // These digest transfers complete without setting an answer. The third one in a row ends the
  // attempts, and the received file stays whole but unverified.
  for (int i = 0; i < 3; ++i)
    w.server.steps.push_back([](FakeServer&) { return receive::TransferCompleted; });
  EXPECT_EQ(Get(), receive::TransferStopped);
  EXPECT_FALSE(verified);
  EXPECT_EQ(Received(), original);
  EXPECT_EQ(LastMessage(),
            "Le téléchargement de DOOM.ZIP a échoué: la vérification n'a pas pu se faire: les "
            "empreintes du fichier sont arrivées endommagées (3 fois); le fichier reçu est gardé, "
            "non vérifié");
}

TEST_F(VerifiedDownload, ALineTooDamagedForTheAnswerFailsAndKeepsTheFile) {
  File(original);
  // Here the digest transfer itself stops after the file has fully arrived, so the message says
  // that the digests did not come, not that they came damaged.
  w.server.steps.push_back([](FakeServer&) { return receive::TransferStopped; });
  EXPECT_EQ(Get(), receive::TransferStopped);
  EXPECT_FALSE(verified);
  EXPECT_EQ(Received(), original);
  EXPECT_NE(LastMessage().find("les empreintes du fichier ne sont pas arrivées"),
            std::string::npos);
}

TEST_F(VerifiedDownload, AListRowRecordsWhetherItsFileWasVerified) {
  bank::DownloadList list;
  list.Add(w.ui, kId, "DOOM.ZIP", kSize);
  // The same id under another name is a second local file, with its own transfer and its own
  // check.
  list.Add(w.ui, kId, "COPY.ZIP", kSize);
  File(original);
  Digests(original);
  // The second row gets its file but no usable digests in three tries, so it fails while the first
  // row keeps its verified state.
  File(original);
  for (int i = 0; i < 3; ++i)
    w.server.steps.push_back([](FakeServer&) { return receive::TransferCompleted; });
  w.session.connected = true;
  DownloadJobs jobs = w.Jobs();
  EXPECT_TRUE(jobs.DownloadWholeList(list));
  EXPECT_EQ(list.rows()[0].result, 0);
  EXPECT_TRUE(list.rows()[0].verified);
  EXPECT_EQ(list.rows()[1].result, receive::TransferStopped);
  EXPECT_FALSE(list.rows()[1].verified);
  // A search from position 0 backwards can match only at the start, so this checks how the message
  // begins and leaves its end open.
  EXPECT_EQ(w.ui.messages.back().text.rfind(
                "Le téléchargement de la liste a échoué pour ces fichiers:\nCOPY.ZIP: la "
                "vérification n'a pas pu se faire",
                0),
            0u)
      << w.ui.messages.back().text;
}

}  // namespace
}  // namespace talvoret::download
