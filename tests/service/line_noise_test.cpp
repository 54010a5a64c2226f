// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever arrives from the line, in any phase of a call, the service keeps
// running within its bounds.

#include <gtest/gtest.h>

#include <random>

#include "service/service_harness.h"

namespace talvoret::service::testing {
namespace {

// Printable bytes are folded into 0x20 to 0x7F. In both modes about one byte in seven becomes a
// carriage return, so that some of the noise forms finished lines.
std::string Noise(std::mt19937_64& rng, size_t n, bool printable) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(rng());
    if (printable) b = static_cast<uint8_t>(0x20 + b % 0x60);
    if (rng() % 7 == 0) b = '\r';
    s += static_cast<char>(b);
  }
  return s;
}

TEST(LineNoise, NoPhaseIsHurtByRandomInput) {
  GeneratedShape shape;
  shape.folders = 3;
  shape.files = 10;
  std::shared_ptr<const Catalogue> catalogue = GenerateCatalogue(shape);
  for (int equipment = 0; equipment < 3; ++equipment) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
      // The generator depends on the seed alone, so a failing round can be replayed from its
      // equipment and seed.
      std::mt19937_64 rng(seed);
      ServiceConfig config = MinitelConfigWith(catalogue);
      config.equipment = static_cast<EquipmentKind>(equipment);
      config.encoding.choice = EncodingChoice::Mix;
      Rig rig(config);
      ScriptClient& c = *rig.client;
      // Even seeds on the first equipment begin with a login, so noise also hits a running
      // protocol; the other runs begin with the noise itself.
      if (seed % 2 == 0 && equipment == 0) {
        ASSERT_TRUE(c.MinitelLogin("MIRVO", "jdupont", "s3cret"));
      }
      for (int round = 0; round < 40; ++round) {
        c.Send(Noise(rng, 1 + rng() % 60, seed % 3 == 0));
        // Every fifth round adds a well-formed request with random numbers, which gets further
        // than noise would.
        if (round % 5 == 0)
          c.Send(Request(static_cast<int>(rng() % 32),
                         {static_cast<uint32_t>(rng() % 40), static_cast<uint32_t>(rng() % 5000)}) +
                 "\r");
        rig.clock.Advance(static_cast<int64_t>(rng() % 3'000'000));
        c.received().clear();
        uint8_t sink[4096];
        // Drains the client's end, so unread output does not pile up over the rounds.
        while (rig.line.client().Read(sink, sizeof sink) > 0) {
        }
      }
      // Guards against endless resending; otherwise the test passes by getting through every
      // round.
      EXPECT_LE(rig.service->summary().framesSent, 100000);
    }
  }
}

}  // namespace
}  // namespace talvoret::service::testing
