// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How each frame the service sends is written: its encoding (the cheapest
// for its bytes, or as configured, or drawn at random) and whether a full
// frame has the short header.

#include <cstddef>
#include <cstdint>
#include <random>

#include "protocol/frame_encoder.h"
#include "protocol/link_profile.h"
#include "service/config.h"

namespace talvoret::service {

const char* EncodingName(protocol::FrameEncoding encoding);

class EncodingChooser {
 public:
  EncodingChooser(const EncodingConfig& config, const protocol::LinkProfile& profile,
                  uint64_t seed);
  // The options of the next frame, which carries these bytes.
  protocol::FrameOptions Choose(const uint8_t* data, size_t dataSize);

 private:
  const EncodingConfig config_;
  const protocol::LinkProfile profile_;
  std::mt19937_64 rng_;
};

}  // namespace talvoret::service
