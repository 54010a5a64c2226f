// SPDX-License-Identifier: GPL-3.0-or-later
// The client's own receive loop against the simulated service: both halves
// of the protocol must agree, also on a damaged line.

#include <gtest/gtest.h>

#include "protocol/packed_int.h"
#include "receive/receive_loop.h"
#include "receive/transfer_stats.h"
#include "service/service_harness.h"
#include "shell/settings.h"
#include "support/fake_ui.h"

namespace talvoret::service::testing {
namespace {

// Runs the client's receive loop against a simulated service, once for each line condition, and
// checks that both sides agree on every byte. The scripted client logs in first and then serves as
// the loop's port. Recorder collects the catalogue streams and hands the stamps back to the loop,
// while Sink collects file contents. The identification yields the top folder, its directory
// yields the file numbers, and each file is fetched and compared with the generator.
class Recorder : public receive::CatalogueHandlers, public receive::SessionStamps {
 public:
  void OnBankIdentification(const uint8_t* message, size_t length) override {
    // The length is passed explicitly because the message holds zero bytes, which would otherwise
    // cut the string short.
    identification =
        ParseIdentification(std::string(reinterpret_cast<const char*>(message), length));
  }
  // Pieces are only joined here. An entry may straddle two of them, so parsing waits until the
  // transfer is over.
  void OnDirectoryEntries(const uint8_t* b, uint16_t n) override {
    directory.append(reinterpret_cast<const char*>(b), n);
  }
  void OnDescriptionText(const uint8_t* b, uint16_t n) override {
    description.append(reinterpret_cast<const char*>(b), n);
  }
  void OnNews(const uint8_t* b, uint16_t n) override {
    news.append(reinterpret_cast<const char*>(b), n);
  }
  // This is the client's own stamp, kept apart from the server's, which is read from the last
  // identification. The loop can compare the two and update this one.
  int32_t BankStamp() const override { return bankStamp; }
  void SetBankStamp(int32_t s) override { bankStamp = s; }
  int32_t ServerNewsStamp() const override {
    return static_cast<int32_t>(identification.newsStamp);
  }
  int32_t ServerBankStamp() const override {
    return static_cast<int32_t>(identification.bankStamp);
  }

  Identification identification;
  std::string directory, description, news;
  int32_t bankStamp = 0;
};

class Sink : public receive::FileSink {
 public:
  // Zero reports success, so no transfer here fails because of its output.
  int16_t WriteOutput(const uint8_t* data, int32_t length) override {
    bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return 0;
  }
  int16_t CloseOutputFile() override { return 0; }
  std::string bytes;
};

// One line condition: the two rates go to the simulated line, and the name becomes the suffix of
// the test's name.
struct LineCase {
  const char* name;
  double drop;
  double corrupt;
  EncodingChoice encoding;
};

class RealClient : public ::testing::TestWithParam<LineCase> {};

TEST_P(RealClient, SessionFolderAndFileAgree) {
  GeneratedShape shape;
  shape.seed = 21;
  // With no sub-folders, all six files are listed in the top folder, which is why exactly six
  // entries are expected below.
  shape.folders = 0;
  shape.files = 6;
  shape.minSize = 3000;
  shape.maxSize = 7000;
  ServiceConfig config = MinitelConfigWith(GenerateCatalogue(shape));
  config.impairments.dropRate = GetParam().drop;
  config.impairments.corruptRate = GetParam().corrupt;
  config.encoding.choice = GetParam().encoding;
  // This seed is separate from the catalogue's: file contents are checked against seed 21.
  config.seed = 5;
  // Rig takes its configuration by value, so config can still be used for the profile below.
  Rig rig(config);
  ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));

  talvoret::testing::FakeUi ui;
  shell::Settings settings;
  platform::TransferState transfer;
  receive::TransferStats stats(ui, rig.clock, settings, transfer);
  Sink sink;
  Recorder catalogue;
  catalogue.bankStamp = 0;
  const protocol::LinkProfile profile = ProfileFor(config);
  // The objects the loop works with are declared before it and therefore outlive it.
  receive::ReceiveLoop loop(*rig.client, profile, stats, sink);
  loop.AttachCatalogue(&catalogue, &catalogue);
  loop.OpenTransferWindow();
  ASSERT_EQ(loop.StartSession(), 0);
  ASSERT_TRUE(catalogue.identification.ok);
  // The stamp started at 0, so a value of 1 shows that the loop stored the server's stamp.
  EXPECT_EQ(catalogue.bankStamp, 1);

  loop.SendRequest(protocol::RequestFolderOrFile, 0,
                   protocol::BuildRequestArgument({catalogue.identification.topId, 0}));
  ASSERT_EQ(loop.ReceiveTransfer("", protocol::StreamDirectory), 0);
  const auto entries = ParseDirectory(catalogue.directory);
  ASSERT_EQ(entries.size(), 6u);
  for (const DirEntry& e : entries) {
    // The sink keeps bytes from one file to the next. Without clearing, the second size check
    // would see both files together.
    sink.bytes.clear();
    loop.SendRequest(protocol::RequestFolderOrFile, 0, protocol::BuildRequestArgument({e.id, 0}));
    ASSERT_EQ(loop.ReceiveTransfer("F", protocol::StreamFile), 0) << e.id;
    // A wrong size stops the test here, before the loop indexes past the end.
    ASSERT_EQ(sink.bytes.size(), e.size);
    for (uint32_t i = 0; i < e.size; ++i)
      ASSERT_EQ(static_cast<uint8_t>(sink.bytes[i]), GeneratedByte(21, e.id, i));
  }
}

// Loss and corruption are tried separately, each at 0.0003, beside an undamaged run of both
// encodings.
INSTANTIATE_TEST_SUITE_P(Lines, RealClient,
                         ::testing::Values(LineCase{"clean", 0, 0, EncodingChoice::Base125},
                                           LineCase{"mixed", 0, 0, EncodingChoice::Mix},
                                           LineCase{"drops", 0.0003, 0, EncodingChoice::Base125},
                                           LineCase{"noise", 0, 0.0003, EncodingChoice::Mix}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvoret::service::testing
