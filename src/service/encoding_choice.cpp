// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/encoding_choice.h"

namespace talvoret::service {

// Picks the encoding and header length of an outgoing frame, and gives encodings their text names.
// Choose follows the configured choice; only Mix draws from the seeded generator, so the same seed
// and sequence of frames give the same options.
const char* EncodingName(protocol::FrameEncoding encoding) {
  switch (encoding) {
    case protocol::FrameEncoding::Base125:
      return "base125";
    case protocol::FrameEncoding::Literal:
      return "literal";
    case protocol::FrameEncoding::Group:
      return "group";
  }
  return "?";
}

EncodingChooser::EncodingChooser(const EncodingConfig& config,
                                 const protocol::LinkProfile& profile, uint64_t seed)
    : config_(config), profile_(profile), rng_(seed ^ 0x454E434F44454EULL) {}

protocol::FrameOptions EncodingChooser::Choose(const uint8_t* data, size_t dataSize) {
  protocol::FrameOptions options;
  switch (config_.choice) {
    case EncodingChoice::Cheapest:
      options.encoding = protocol::CheapestEncoding(profile_, data, dataSize);
      break;
    case EncodingChoice::Base125:
      options.encoding = protocol::FrameEncoding::Base125;
      break;
    case EncodingChoice::Literal:
      options.encoding = protocol::FrameEncoding::Literal;
      break;
    case EncodingChoice::Group:
      options.encoding = protocol::FrameEncoding::Group;
      break;
    case EncodingChoice::Mix:
      // The remainder is 0, 1 or 2, so the three encodings must keep those values for each to be
      // drawn.
      options.encoding = static_cast<protocol::FrameEncoding>(rng_() % 3);
      break;
  }
  const bool full = dataSize == profile_.DefaultFrameLength;
  bool shortHeader = full && config_.shortHeaderWhenFull;
  // Mix replaces shortHeaderWhenFull by a coin toss, but a frame of any other length keeps the
  // long header.
  if (full && config_.choice == EncodingChoice::Mix) shortHeader = (rng_() & 1) != 0;
  options.longHeader = !shortHeader;
  return options;
}

}  // namespace talvoret::service
