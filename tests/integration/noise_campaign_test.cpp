// SPDX-License-Identifier: GPL-3.0-or-later
// Seeded noisy downloads through the whole client on the virtual clock:
// bursts, lost and stray bytes and silences, on every link and encoding.
// Each goes through the download job (new calls after a server abort, and
// with the service's file digests a repair of any bad block); a failed job
// is resumed once from what the disk holds, as `get --resume` does. Every
// received file is compared with the original byte for byte: with the
// digests, none may end complete and wrong. Without them (Verifier off, as
// a client that follows the protocol alone) damage the frames' 12-bit
// additive checksum cannot see still gets through, and is only counted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "integration/harness.h"

namespace talvoret::integration {
namespace {

constexpr uint32_t kFileId = 2;  // the only generated file

enum class Outcome { FirstTime, AfterRepair, ClearFailure, WrongFile };
constexpr int kOutcomes = 4;

struct Tally {
  int counts[kOutcomes] = {};
  std::string wrong;  // seeds and settings of the wrong files
  int& operator[](Outcome o) { return counts[static_cast<int>(o)]; }
  std::string Line(const char* mode) const {
    return std::string("verification ") + mode + ": identical first time " +
           std::to_string(counts[0]) + ", identical after repair " + std::to_string(counts[1]) +
           ", clear failure " + std::to_string(counts[2]) + ", wrong file " +
           std::to_string(counts[3]) + "\n";
  }
};

struct NoisyRun {
  uint64_t seed;
  const LinkSetup* link;
  service::ServiceConfig config;
  uint32_t size;
  std::string Describe() const {
    const service::Impairments& i = config.impairments;
    return "seed " + std::to_string(seed) + " " + link->name + " encoding " +
           std::to_string(static_cast<int>(config.encoding.choice)) + " size " +
           std::to_string(size) + " corrupt " + std::to_string(i.corruptRate) + " drop " +
           std::to_string(i.dropRate) + " stray " + std::to_string(i.strayRate) + " burst " +
           std::to_string(i.burstRate) + "x" + std::to_string(i.burstLength) + " silence " +
           std::to_string(i.silenceAfterBytes);
  }
};

// The damage of one run, drawn from its seed.
NoisyRun Draw(uint64_t seed, uint32_t minSize, uint32_t maxSize) {
  static const LinkSetup* const kLinks[] = {&kMinitel7Bit, &kPhoto8Bit, &kDirect8Bit};
  std::mt19937_64 rng(seed);
  auto unit = [&] { return std::uniform_real_distribution<double>(0, 1)(rng); };
  NoisyRun run{seed, kLinks[rng() % 3], {}, 0};
  run.config = ServiceFor(*run.link);
  run.size = minSize + static_cast<uint32_t>(rng() % (maxSize - minSize + 1));
  service::GeneratedShape shape;
  shape.seed = seed;
  shape.folders = 0;
  shape.files = 1;
  shape.minSize = run.size;
  shape.maxSize = run.size;
  run.config.catalogue = service::GenerateCatalogue(shape);
  run.config.encoding.choice = static_cast<service::EncodingChoice>(rng() % 4);
  run.config.seed = seed;
  // Up to a dozen damaged places per transfer, spread over the four kinds.
  service::Impairments& imp = run.config.impairments;
  const double characters = run.size * 1.2;
  imp.corruptRate = unit() * 5 / characters;
  imp.dropRate = unit() * 3 / characters;
  imp.strayRate = unit() * 2 / characters;
  imp.burstRate = unit() * 2 / characters;
  imp.burstLength = 2 + static_cast<int>(rng() % 15);
  if (rng() % 4 == 0) {
    imp.silenceAfterBytes = static_cast<int64_t>(rng() % (run.size + 1));
    imp.silenceMicros = (2 + static_cast<int64_t>(rng() % 12)) * kSecond;
  }
  if (run.link == &kMinitel7Bit) run.config.rates = {1200, 75, 10};
  return run;
}

uint64_t EnvNumber(const char* name, uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

Outcome Transfer(const NoisyRun& run, bool verify) {
  Client client(*run.link);
  client.settings.Verifier = verify ? 1 : 0;
  client.connectAllowance = 3600 * kSecond;
  client.Serve(run.config);
  const std::string name = run.config.catalogue->Find(kFileId)->FileName();
  const std::string original = GeneratedContent(run.seed, kFileId, 0, run.size);
  for (int call = 0; call < 2; ++call) {
    if (client.Connect() != 0 || client.sessionResult != 0) {
      client.Disconnect();
      continue;
    }
    const std::string before = ReadFile(client.Received(name));
    const int16_t result =
        client.jobs.DownloadFile(kFileId, name, static_cast<int32_t>(before.size()));
    const bool repaired = client.jobs.LastFileRepairs() > 0;
    if (client.transfer.ConnectedFlag != 0) client.Disconnect();
    const std::string got = ReadFile(client.Received(name));
    if (result != receive::TransferCompleted) continue;
    if (got != original) return Outcome::WrongFile;
    return call == 0 && !repaired ? Outcome::FirstTime : Outcome::AfterRepair;
  }
  return Outcome::ClearFailure;
}

TEST(NoiseCampaign, NoDamagedLineDeliversWrongBytes) {
  // A longer campaign: TALVORET_CAMPAIGN_RUNS, TALVORET_CAMPAIGN_FIRST (seed)
  // and TALVORET_CAMPAIGN_MAX_SIZE, for `scripts/noise-campaign --in-process`;
  // TALVORET_CAMPAIGN_VERIFY: on (the default), off, or both (every seed with
  // Verifier on and, side by side, off).
  const uint64_t runs = EnvNumber("TALVORET_CAMPAIGN_RUNS", 200);
  const uint64_t first = EnvNumber("TALVORET_CAMPAIGN_FIRST", 1);
  const auto maxSize = static_cast<uint32_t>(EnvNumber("TALVORET_CAMPAIGN_MAX_SIZE", 10'000));
  const char* modeText = std::getenv("TALVORET_CAMPAIGN_VERIFY");
  const std::string mode = modeText != nullptr && *modeText != '\0' ? modeText : "on";
  const bool withCheck = mode != "off";
  const bool withoutCheck = mode != "on";
  Tally verified;
  Tally unverified;
  for (uint64_t seed = first; seed < first + runs; ++seed) {
    const NoisyRun run = Draw(seed, std::min<uint32_t>(3'000, maxSize), maxSize);
    if (withCheck) {
      const Outcome outcome = Transfer(run, true);
      ++verified[outcome];
      if (outcome == Outcome::WrongFile) verified.wrong += run.Describe() + "\n";
    }
    if (!withoutCheck) continue;
    const Outcome plain = Transfer(run, false);
    ++unverified[plain];
    if (plain == Outcome::WrongFile) unverified.wrong += run.Describe() + "\n";
  }
  EXPECT_EQ(verified[Outcome::WrongFile], 0) << verified.wrong;
  const Tally& seen = withCheck ? verified : unverified;
  // The damage was real: transfers needed a repair or a new call, or failed.
  EXPECT_GT(seen.counts[0], 0);
  EXPECT_GT(seen.counts[1] + seen.counts[2], 0);
  if (withCheck) std::printf("%s%s", verified.Line("on").c_str(), verified.wrong.c_str());
  if (withoutCheck) {
    std::printf("%s", unverified.Line("off").c_str());
    for (size_t at = 0, end; (end = unverified.wrong.find('\n', at)) != std::string::npos;
         at = end + 1)
      std::printf("unverified %s\n", unverified.wrong.substr(at, end - at).c_str());
  }
}

}  // namespace
}  // namespace talvoret::integration
