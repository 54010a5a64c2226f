// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The faults of a noisy line on the service's transfer bytes: corrupted,
// lost and stray bytes, bursts, one silence. All are drawn from the seed, so
// that a run can be repeated; the draws go on from one call to the next.

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "service/config.h"
#include "service/journal.h"

namespace talvoret::service {

class LineImpairer {
 public:
  LineImpairer(const Impairments& impairments, bool eightBitLink, uint64_t seed,
               Journal& journal);

  // Whether the transfer's bytes go through Impair at all.
  bool active() const { return impairments_.any(); }
  // The silence due before the next impaired byte, once in the service's
  // life: its length.
  std::optional<int64_t> TakeSilence();
  // Appends what the line makes of `byte` to `emit`: nothing, the byte, a
  // changed byte, or a stray 0x04 and the byte.
  void Impair(uint8_t byte, std::string& emit);

 private:
  const Impairments impairments_;
  const bool eightBitLink_;
  Journal& journal_;
  std::mt19937_64 rng_;
  int64_t seen_ = 0;  // impaired bytes so far
  int burstLeft_ = 0;
  bool silenceDone_ = false;
};

}  // namespace talvoret::service
