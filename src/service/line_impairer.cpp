// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/line_impairer.h"

#include <algorithm>

namespace talvoret::service {

// Damages transfer bytes one at a time, with draws from one seeded generator. LinePacer::Flush
// asks TakeSilence before it releases a transfer byte and, when an impairment is active, passes
// that byte to Impair, which appends the result to the pending output. Both methods rest on seen_,
// which counts the bytes given to Impair, dropped ones included.
LineImpairer::LineImpairer(const Impairments& impairments, bool eightBitLink, uint64_t seed,
                           Journal& journal)
    : impairments_(impairments),
      eightBitLink_(eightBitLink),
      journal_(journal),
      rng_(seed ^ 0x494D50414952ULL) {}

std::optional<int64_t> LineImpairer::TakeSilence() {
  // With a threshold of 100, bytes 0 to 99 pass first; a negative one turns the silence off.
  if (impairments_.silenceAfterBytes < 0 || silenceDone_ || seen_ < impairments_.silenceAfterBytes)
    return std::nullopt;
  silenceDone_ = true;
  journal_.Note("impairment: line silent for " + std::to_string(impairments_.silenceMicros / 1000) +
                " ms after byte " + std::to_string(seen_));
  return impairments_.silenceMicros;
}

void LineImpairer::Impair(uint8_t byte, std::string& emit) {
  const Impairments& imp = impairments_;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int64_t index = seen_++;
  // A rate of zero draws nothing. A dropped byte returns early and uses up none of a running
  // burst.
  if (imp.dropRate > 0 && unit(rng_) < imp.dropRate) {
    ++journal_.summary.impairedBytes;
    journal_.Note("impairment: dropped byte " + std::to_string(index));
    return;
  }
  if (imp.strayRate > 0 && unit(rng_) < imp.strayRate) {
    ++journal_.summary.impairedBytes;
    journal_.Note("impairment: stray 0x04 before byte " + std::to_string(index));
    emit += '\x04';
  }
  if (imp.burstRate > 0 && burstLeft_ == 0 && unit(rng_) < imp.burstRate) {
    burstLeft_ = std::max(1, imp.burstLength);
    journal_.Note("impairment: burst of " + std::to_string(burstLeft_) + " bytes from byte " +
                  std::to_string(index));
  }
  bool corrupt = false;
  // A burst of 16 damages the byte that starts it and the next 15 not dropped.
  if (burstLeft_ > 0) {
    --burstLeft_;
    corrupt = true;
  } else if (imp.corruptRate > 0 && unit(rng_) < imp.corruptRate) {
    corrupt = true;
    journal_.Note("impairment: corrupted byte " + std::to_string(index));
  }
  if (corrupt) {
    ++journal_.summary.impairedBytes;
    const int bits = eightBitLink_ ? 8 : 7;
    byte = static_cast<uint8_t>(byte ^ (1u << (rng_() % bits)));
  }
  emit += static_cast<char>(byte);
}

}  // namespace talvoret::service
