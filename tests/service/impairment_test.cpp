// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "protocol/wire_codes.h"
#include "service/service_harness.h"

namespace talvoret::service::testing {
namespace {

// One seed serves both the generated file and the service's own random draws in Download, so
// Content can work out the expected bytes without asking the service.
constexpr uint64_t kSeed = 11;

std::shared_ptr<const Catalogue> OneFile(uint32_t size) { return OneGeneratedFile(kSeed, size); }

// Builds the expected bytes of the half-open range from..to, so Content(file, 1200, 5000) gives
// the 3800 bytes a client resuming at 1200 should receive. The bytes depend on the entry's id as
// well as the seed.
std::string Content(const CatalogueEntry& e, uint32_t from, uint32_t to) {
  std::string s;
  for (uint32_t i = from; i < to; ++i) s += static_cast<char>(GeneratedByte(kSeed, e.id, i));
  return s;
}

// Keeps the log's order, so the lists of two runs can be compared directly. The prefix test leaves
// out lines that only mention an impairment further on.
std::vector<std::string> ImpairmentLines(const ServiceLog& log) {
  std::vector<std::string> out;
  for (const LogEvent& e : log.events())
    if (e.text.rfind("impairment:", 0) == 0) out.push_back(e.text);
  return out;
}

// Holds copies of what the tests look at, because the rig and its log are gone when Download
// returns.
struct DownloadRun {
  ScriptClient::Outcome outcome;
  std::vector<std::string> impairments;
  CallSummary summary;
  std::vector<std::string> clientErrors;
  int64_t micros = 0;
  std::string log;
  std::string received;
};

// Builds a fresh rig for each run, so nothing carries over between two downloads with the same
// arguments. The impairments are already set during the login; if that fails, the run comes back
// before any of its fields is filled in.
DownloadRun Download(const Impairments& impairments, uint32_t size,
                     EncodingChoice encoding = EncodingChoice::Base125) {
  ServiceConfig config = MinitelConfigWith(OneFile(size));
  config.impairments = impairments;
  config.encoding.choice = encoding;
  config.seed = kSeed;
  Rig rig(config);
  DownloadRun run;
  if (!rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret")) return run;
  const CatalogueEntry& file = TheFile(*config.catalogue);
  // Timing starts after the login, so micros covers the transfer alone.
  const int64_t start = rig.clock.NowMicros();
  run.outcome = rig.client->Transfer(Request(protocol::RequestFolderOrFile, {file.id, 0}),
                                     protocol::StreamFile);
  run.micros = rig.clock.NowMicros() - start;
  run.impairments = ImpairmentLines(rig.service->log());
  run.summary = rig.service->summary();
  run.clientErrors = rig.client->errors;
  run.log = rig.service->log().Text();
  run.received = rig.client->received();
  return run;
}

struct ImpairmentCase {
  const char* name;
  Impairments impairments;
  const char* logged;
};

// Lets a table entry name just the field it changes. The parameter is a plain function pointer, so
// the lambda passed in cannot capture anything.
Impairments With(void (*set)(Impairments&)) {
  Impairments i;
  set(i);
  return i;
}

class EachImpairment : public ::testing::TestWithParam<ImpairmentCase> {};

TEST_P(EachImpairment, DamagesTheLineAndTheWindowRecovers) {
  const ImpairmentCase& c = GetParam();
  const DownloadRun run = Download(c.impairments, 6000);
  // The catalogue used inside Download is out of reach here, so an equal one is built from the
  // same seed and size. It must stay in scope as long as the reference to its entry.
  const auto catalogue = OneFile(6000);
  const CatalogueEntry& file = TheFile(*catalogue);
  ASSERT_EQ(run.outcome.endCode, 1) << run.log;
  EXPECT_EQ(run.outcome.bytes, Content(file, 0, 6000));
  // Without this check the loop below would pass on an empty list and prove nothing about the
  // damage.
  ASSERT_FALSE(run.impairments.empty());
  for (const std::string& line : run.impairments)
    EXPECT_NE(line.find(c.logged), std::string::npos) << line;
  // The client's errors show that the damage reached it, and the retransmissions show that the
  // intact content came from frames sent again.
  EXPECT_FALSE(run.clientErrors.empty());
  EXPECT_GT(run.summary.retransmissions, 0);
  // The same seed damages the same bytes.
  const DownloadRun again = Download(c.impairments, 6000);
  EXPECT_EQ(again.impairments, run.impairments);
}

INSTANTIATE_TEST_SUITE_P(
    Seeded, EachImpairment,
    ::testing::Values(
        ImpairmentCase{"corruption", With([](Impairments& i) { i.corruptRate = 0.0005; }),
                       "corrupted byte"},
        ImpairmentCase{"drops", With([](Impairments& i) { i.dropRate = 0.0005; }), "dropped byte"},
        ImpairmentCase{"stray", With([](Impairments& i) { i.strayRate = 0.0005; }), "stray 0x04"},
        ImpairmentCase{"burst", With([](Impairments& i) {
                         // The length has to agree with the "burst of 12 bytes" expected in the
                         // log.
                         i.burstRate = 0.0003;
                         i.burstLength = 12;
                       }),
                       "burst of 12 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Impairments, CorruptionKeepsSevenBitCharactersOnASevenBitLink) {
  Impairments i;
  i.corruptRate = 0.01;
  const DownloadRun run = Download(i, 3000, EncodingChoice::Literal);
  EXPECT_GT(run.summary.impairedBytes, 0);
  EXPECT_FALSE(run.received.empty());
  // The loop variable is unsigned because a signed char with its top bit set is negative and would
  // pass the comparison.
  for (unsigned char c : run.received) ASSERT_LT(c, 0x80);
}

TEST(Impairments, SilenceAfterNBytesStallsTheLineOnce) {
  Impairments i;
  i.silenceAfterBytes = 1000;
  i.silenceMicros = 8 * kSecond;
  const DownloadRun run = Download(i, 6000);
  ASSERT_EQ(run.outcome.endCode, 1) << run.log;
  EXPECT_EQ(run.impairments.size(), 1u);
  EXPECT_NE(run.impairments[0].find("line silent for 8000 ms after byte 1000"), std::string::npos);
  // The silence counts towards the transfer only because byte 1000 falls after the login. The
  // clock is virtual, so the eight seconds cost no real wait.
  EXPECT_GE(run.micros, 8 * kSecond);
  EXPECT_NE(run.log.find("poll"), std::string::npos);
}

TEST(Impairments, ServerAbortsTheFileAfterNBytesOnceOrEveryTime) {
  for (const bool every : {false, true}) {
    ServiceConfig config = MinitelConfigWith(OneFile(5000));
    // The count restarts with each stream and is not a position in the file: with abortEveryTime,
    // a stream resumed at 1200 is cut again at 2400.
    config.impairments.abortFileAfterBytes = 1200;
    config.impairments.abortEveryTime = every;
    Rig rig(config);
    ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
    const CatalogueEntry& file = TheFile(*config.catalogue);
    const auto first =
        rig.client->Transfer(Request(protocol::RequestFolderOrFile, {file.id, 0}), 0);
    EXPECT_EQ(first.endCode, 3);
    EXPECT_EQ(first.bytes, Content(file, 0, 1200));
    // Resuming from what arrived.
    const auto second =
        rig.client->Transfer(Request(protocol::RequestFolderOrFile, {file.id, 1200}), 0);
    if (every) {
      EXPECT_EQ(second.endCode, 3);
      EXPECT_EQ(second.bytes, Content(file, 1200, 2400));
    } else {
      EXPECT_EQ(second.endCode, 1);
      EXPECT_EQ(second.bytes, Content(file, 1200, 5000));
    }
    EXPECT_EQ(rig.service->log().Count("stream aborted: after 1200 bytes"), every ? 2 : 1);
  }
}

TEST(Impairments, LineRatesSetTheDurationBothWays) {
  ServiceConfig config = MinitelConfigWith(OneFile(3000));
  config.rates.downstreamBps = 1200;
  config.rates.upstreamBps = 75;
  Rig rig(config);
  ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
  const CatalogueEntry& file = TheFile(*config.catalogue);
  // The byte counter runs for the whole call, so the login's share is noted here and subtracted
  // later.
  const int64_t bytesBefore = rig.service->summary().bytesDown;
  const int64_t start = rig.clock.NowMicros();
  // The request line takes its time up the 75 bit/s channel: 10 characters.
  const std::string request = Request(protocol::RequestFolderOrFile, {file.id, 0});
  // Sent by hand instead of through Transfer, so that the arrival of the first answer can be timed
  // separately from the rest.
  rig.client->Send(request + "\r");
  ASSERT_TRUE(rig.client->WaitFor("\x04", 10 * kSecond));
  const int64_t firstByte = rig.clock.NowMicros() - start;
  // A character takes ten bit times, 133,333 microseconds at 75 bit/s; twelve characters would
  // need 1.6 s. The added one is the carriage return.
  EXPECT_GE(firstByte, static_cast<int64_t>(request.size() + 1) * 10 * kSecond / 75);
  const auto out = rig.client->Transfer("", 0);
  ASSERT_EQ(out.endCode, 1);
  EXPECT_EQ(out.bytes, Content(file, 0, 3000));
  const int64_t elapsed = rig.clock.NowMicros() - start;
  const int64_t sent = rig.service->summary().bytesDown - bytesBefore;
  // At 1200 bit/s the line carries 120 characters a second, so 3600 bytes need at least 30 s. The
  // upper bound leaves ten more seconds for the request and the pauses between frames.
  EXPECT_GE(elapsed, sent * 10 * kSecond / 1200);
  EXPECT_LT(elapsed, sent * 10 * kSecond / 1200 + 10 * kSecond);
  EXPECT_NE(rig.service->summary().ToString().find("efficiency"), std::string::npos);
}

}  // namespace
}  // namespace talvoret::service::testing
