// Seeded noisy downloads through the whole client on the virtual clock:
// bursts, lost and stray bytes and silences, on every link and encoding.
// A failed transfer is resumed once from what the disk holds, as `get
// --resume` does. A transfer may fail; a file that ends complete and wrong
// may only come from damage the 12-bit additive checksum cannot see (in the
// literal and group encodings, whose characters carry the bytes as they are,
// two flips of one bit weight in opposite directions; in base-125, changes
// of a group's value by a multiple of 255, which keep its byte sum): no
// window, resume or decoding fault may add any.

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

enum class Outcome { FirstTime, AfterResume, ClearFailure, SilentCorruption, BlindSpot };

struct Tally {
  int counts[5] = {};
  std::string silent;  // seeds and settings of the silent corruptions
  int& operator[](Outcome o) { return counts[static_cast<int>(o)]; }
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

unsigned Sum12(const std::string& bytes) {
  unsigned sum = 0;
  for (char c : bytes) sum += static_cast<uint8_t>(c);
  return sum & 0xFFF;
}

uint64_t EnvNumber(const char* name, uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

Outcome Transfer(const NoisyRun& run) {
  Client client(*run.link);
  client.Serve(run.config);
  const std::string name = run.config.catalogue->Find(kFileId)->FileName();
  const std::string original = GeneratedContent(run.seed, kFileId, 0, run.size);
  for (int call = 0; call < 2; ++call) {
    if (client.Connect() != 0 || client.sessionResult != 0) {
      client.Disconnect();
      continue;
    }
    const std::string before = ReadFile(client.Received(name));
    const int16_t result = client.Download(kFileId, name, static_cast<int32_t>(before.size()));
    client.Disconnect();
    const std::string got = ReadFile(client.Received(name));
    if (result != receive::TransferCompleted) continue;
    if (got == original) return call == 0 ? Outcome::FirstTime : Outcome::AfterResume;
    // Every frame's checksum held, so the whole file's sum does too unless a
    // frame was filed where it does not belong.
    const bool sameSum = got.size() == original.size() && Sum12(got) == Sum12(original);
    return sameSum ? Outcome::BlindSpot : Outcome::SilentCorruption;
  }
  return Outcome::ClearFailure;
}

TEST(NoiseCampaign, NoDamagedLineDeliversWrongBytes) {
  Tally tally;
  // A longer campaign: TALVORET_CAMPAIGN_RUNS, TALVORET_CAMPAIGN_FIRST (seed)
  // and TALVORET_CAMPAIGN_MAX_SIZE, for `scripts/noise-campaign --in-process`.
  const uint64_t runs = EnvNumber("TALVORET_CAMPAIGN_RUNS", 200);
  const uint64_t first = EnvNumber("TALVORET_CAMPAIGN_FIRST", 1);
  const auto maxSize = static_cast<uint32_t>(EnvNumber("TALVORET_CAMPAIGN_MAX_SIZE", 10'000));
  for (uint64_t seed = first; seed < first + runs; ++seed) {
    const NoisyRun run = Draw(seed, std::min<uint32_t>(3'000, maxSize), maxSize);
    const Outcome outcome = Transfer(run);
    ++tally[outcome];
    if (outcome == Outcome::SilentCorruption || outcome == Outcome::BlindSpot)
      tally.silent += run.Describe() + "\n";
  }
  EXPECT_EQ(tally[Outcome::SilentCorruption], 0) << tally.silent;
  // The damage was real: transfers needed the resume, or failed.
  EXPECT_GT(tally[Outcome::FirstTime], 0);
  EXPECT_GT(tally[Outcome::AfterResume] + tally[Outcome::ClearFailure], 0);
  std::printf(
      "identical first time %d, identical after resume %d, clear failure %d, silent corruption "
      "%d (of which unseen by the checksum %d)\n%s",
      tally[Outcome::FirstTime], tally[Outcome::AfterResume], tally[Outcome::ClearFailure],
      tally[Outcome::SilentCorruption] + tally[Outcome::BlindSpot], tally[Outcome::BlindSpot],
      tally.silent.c_str());
}

}  // namespace
}  // namespace talvoret::integration
