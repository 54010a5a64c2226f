// SPDX-License-Identifier: GPL-3.0-or-later
// The service's side of the file digests: one identification-kind frame
// answering request 28 with the digests of what it serves; nothing at all,
// as from a service that follows the protocol alone, when switched off.

#include <gtest/gtest.h>

#include "protocol/file_digest.h"
#include "protocol/wire_codes.h"
#include "service/service_harness.h"

namespace talvoret::service::testing {
namespace {

using protocol::RequestFileDigest;
using protocol::RequestFolderOrFile;
using protocol::RequestIdentification;

std::shared_ptr<const Catalogue> OneFile(uint32_t size) { return OneGeneratedFile(26, size); }

protocol::DigestAnswer DigestsOf(const std::string& bytes, uint32_t id, uint32_t prefix) {
  protocol::ContentDigester digester(protocol::kMinDigestBlockSize, prefix);
  digester.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return digester.Finish(id);
}

class FileDigestService : public ::testing::Test {
 protected:
  void Start(bool offered, uint32_t size = 150'000) {
    ServiceConfig config = MinitelConfigWith(OneFile(size));
    config.identity.offersDigest = offered;
    catalogue_ = config.catalogue;
    rig_ = std::make_unique<Rig>(std::move(config));
    ASSERT_TRUE(rig_->client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
    identification_ = rig_->client->Transfer(Request(RequestIdentification, {}), 255);
  }
  std::string Content() {
    const CatalogueEntry& e = TheFile(*catalogue_);
    return rig_->client->Transfer(Request(RequestFolderOrFile, {e.id, 0}), protocol::StreamFile)
        .bytes;
  }
  std::shared_ptr<const Catalogue> catalogue_;
  std::unique_ptr<Rig> rig_;
  ScriptClient::Outcome identification_;
};

TEST_F(FileDigestService, AnswersInOneFrameWithTheDigestsOfWhatItSends) {
  Start(true);
  EXPECT_EQ(ParseIdentification(identification_.identification).flags,
            1 | protocol::kIdentificationOffersDigest);
  const CatalogueEntry& file = TheFile(*catalogue_);
  const std::string content = Content();
  ASSERT_EQ(content.size(), file.size);
  for (uint32_t prefix : {0u, 100'000u, 65536u}) {
    const auto out =
        rig_->client->Transfer(Request(RequestFileDigest, {file.id, prefix}), protocol::kDigestAnswerKind);
    EXPECT_EQ(out.endCode, 1);
    EXPECT_EQ(out.slots.size(), 1u);
    const std::optional<protocol::DigestAnswer> answer = protocol::DecodeDigestAnswer(
        reinterpret_cast<const uint8_t*>(out.digestAnswer.data()), out.digestAnswer.size());
    ASSERT_TRUE(answer) << prefix;
    EXPECT_EQ(*answer, DigestsOf(content, file.id, prefix));
  }
  EXPECT_TRUE(rig_->service->log().Contains("request: file digest of"));
}

// The request that follows a whole download is answered from the bytes as
// they were sent, without reading the file again; the same answer as from
// the file. A stream that did not start at the first byte, or a prefix
// inside the file, is answered from the file.
TEST_F(FileDigestService, AFileJustSentWholeIsAnsweredFromItsBytes) {
  Start(true);
  const CatalogueEntry& file = TheFile(*catalogue_);
  const std::string content = Content();
  ASSERT_EQ(content.size(), file.size);
  auto ask = [&](uint32_t prefix) {
    const auto out = rig_->client->Transfer(Request(RequestFileDigest, {file.id, prefix}),
                                            protocol::kDigestAnswerKind);
    const std::optional<protocol::DigestAnswer> answer = protocol::DecodeDigestAnswer(
        reinterpret_cast<const uint8_t*>(out.digestAnswer.data()), out.digestAnswer.size());
    ASSERT_TRUE(answer) << prefix;
    EXPECT_EQ(*answer, DigestsOf(content, file.id, prefix < file.size ? prefix : 0)) << prefix;
  };
  constexpr std::string_view kFromSent = "(from the bytes just sent)";
  ask(0);
  EXPECT_EQ(rig_->service->log().Count(kFromSent), 1);
  ask(file.size);  // a prefix of the whole file is no prefix inside it
  EXPECT_EQ(rig_->service->log().Count(kFromSent), 2);
  ask(100'000);
  EXPECT_EQ(rig_->service->log().Count(kFromSent), 2);

  const auto resumed = rig_->client->Transfer(Request(RequestFolderOrFile, {file.id, 70'000}),
                                              protocol::StreamFile);
  ASSERT_EQ(resumed.bytes, content.substr(70'000));
  ask(0);
  EXPECT_EQ(rig_->service->log().Count(kFromSent), 2) << "a resumed stream saw only its end";
}

TEST_F(FileDigestService, SwitchedOffItNeitherAnnouncesNorAnswers) {
  Start(false);
  const CatalogueEntry& file = TheFile(*catalogue_);
  EXPECT_EQ(identification_.endCode, 1);
  EXPECT_EQ(ParseIdentification(identification_.identification).flags, 1);
  const auto out =
      rig_->client->Transfer(Request(RequestFileDigest, {file.id, 0}), protocol::kDigestAnswerKind);
  EXPECT_TRUE(out.digestAnswer.empty());
  EXPECT_TRUE(out.slots.empty());
  EXPECT_TRUE(rig_->service->log().Contains("request: unknown operation 28"));
  // And the service goes on as before.
  EXPECT_EQ(Content().size(), file.size);
}

}  // namespace
}  // namespace talvoret::service::testing
