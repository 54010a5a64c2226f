// SPDX-License-Identifier: GPL-3.0-or-later
// Verified downloads through the client's real objects against the
// in-process service: both ends with the file digests, either end without
// them (a peer that follows the protocol alone), a local file that is not
// the service's, and what the check costs on a 1200/75 line.

#include <gtest/gtest.h>

#include <cstdio>

#include "integration/harness.h"

namespace talvoret::integration {
namespace {

constexpr uint32_t kFileId = 2;  // the only generated file
constexpr uint64_t kSeed = 26;

service::ServiceConfig OneFile(const LinkSetup& link, uint32_t size, bool offered) {
  service::ServiceConfig config = ServiceFor(link);
  service::GeneratedShape shape;
  shape.seed = kSeed;
  shape.folders = 0;
  shape.files = 1;
  shape.minSize = size;
  shape.maxSize = size;
  config.catalogue = service::GenerateCatalogue(shape);
  config.identity.offersDigest = offered;
  if (&link == &kMinitel7Bit) config.rates = {1200, 75, 10};
  return config;
}

struct JobRun {
  int16_t result = -1;
  bool verified = false;
  bool identical = false;
  int64_t micros = 0;  // virtual time of the job
  size_t digestRequests = 0;
  size_t unknownRequests = 0;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

JobRun Download(const LinkSetup& link, uint32_t size, bool offered, bool verify,
             const std::string* local = nullptr) {
  Client client(link);
  client.settings.Verifier = verify ? 1 : 0;
  client.connectAllowance = 3600 * kSecond;
  service::ServiceConfig config = OneFile(link, size, offered);
  const std::string name = config.catalogue->Find(kFileId)->FileName();
  client.Serve(std::move(config));
  if (local != nullptr) WriteFile(client.Received(name), *local);
  JobRun run;
  if (client.Connect() != 0 || client.sessionResult != 0) return run;
  const int64_t start = client.clock.NowMicros();
  run.result = client.jobs.DownloadFile(
      kFileId, name, local != nullptr ? static_cast<int32_t>(local->size()) : 0);
  run.micros = client.clock.NowMicros() - start;
  run.verified = client.jobs.LastFileVerified();
  run.identical = ReadFile(client.Received(name)) == GeneratedContent(kSeed, kFileId, 0, size);
  run.digestRequests = Count(client.Log(), "request: file digest of");
  run.unknownRequests = Count(client.Log(), "request: unknown operation");
  client.Disconnect();
  return run;
}

TEST(VerifiedDownload, BothEndsWithTheDigestsVerifyTheFile) {
  for (const LinkSetup* link : {&kMinitel7Bit, &kPhoto8Bit, &kDirect8Bit}) {
    const JobRun run = Download(*link, 9000, true, true);
    EXPECT_EQ(run.result, 0) << link->name;
    EXPECT_TRUE(run.verified) << link->name;
    EXPECT_TRUE(run.identical) << link->name;
    EXPECT_EQ(run.digestRequests, 1u) << link->name;
  }
}

TEST(VerifiedDownload, EitherEndWithoutThemDownloadsAsBeforeUnverified) {
  struct Case {
    const char* what;
    bool offered;
    bool verify;
  };
  for (const Case& c : {Case{"service without the digests", false, true},
                        Case{"client with Verifier off", true, false}}) {
    const JobRun run = Download(kMinitel7Bit, 9000, c.offered, c.verify);
    EXPECT_EQ(run.result, 0) << c.what;
    EXPECT_TRUE(run.identical) << c.what;
    EXPECT_FALSE(run.verified) << c.what;
    // Nothing asked, nothing the service did not know.
    EXPECT_EQ(run.digestRequests + run.unknownRequests, 0u) << c.what;
  }
  // And no time lost on it against a service without them.
  const JobRun plain = Download(kMinitel7Bit, 9000, false, false);
  EXPECT_EQ(Download(kMinitel7Bit, 9000, false, true).micros, plain.micros);
}

TEST(VerifiedDownload, ASmallerUnrelatedLocalFileIsNotCompletedIntoAWrongFile) {
  const std::string unrelated(5000, 'u');
  const std::string truePrefix = GeneratedContent(kSeed, kFileId, 0, 5000);
  for (const std::string* local : {&unrelated, &truePrefix}) {
    const JobRun run = Download(kDirect8Bit, 90'000, true, true, local);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.verified);
    EXPECT_TRUE(run.identical);
    EXPECT_EQ(run.digestRequests, 2u);  // before resuming, and after
  }
  // Without the digests, the last round's fault: a wrong file, said received.
  const JobRun blind = Download(kDirect8Bit, 90'000, true, false, &unrelated);
  EXPECT_EQ(blind.result, 0);
  EXPECT_FALSE(blind.identical);
}

// The check's cost on the slowest line, in virtual time: one request line
// at 75 bit/s and one short frame at 1200 bit/s, against a 50 KB file.
TEST(VerifiedDownloadCost, StaysUnderOnePercentOfA50KBFileOn1200_75) {
  const JobRun plain = Download(kMinitel7Bit, 50'000, true, false);
  const JobRun verified = Download(kMinitel7Bit, 50'000, true, true);
  ASSERT_EQ(plain.result, 0);
  ASSERT_EQ(verified.result, 0);
  ASSERT_TRUE(verified.verified);
  const double cost = static_cast<double>(verified.micros - plain.micros) / plain.micros;
  std::printf("50 KB on 1200/75: %.2f s without the check, %.2f s with it (+%.2f s, %.3f %%)\n",
              plain.micros / 1e6, verified.micros / 1e6, (verified.micros - plain.micros) / 1e6,
              100 * cost);
  EXPECT_LT(cost, 0.01);
}

}  // namespace
}  // namespace talvoret::integration
