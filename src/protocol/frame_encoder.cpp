// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/frame_encoder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "protocol/escape_tables.h"

namespace talvoret::protocol {

namespace {

constexpr uint8_t kLiteralMarkerChar = 0x4D;
constexpr uint8_t kLiteralListMarkerChar = 0x4E;
constexpr uint8_t kGroupMarkerChar = 0x4F;

constexpr std::array<uint8_t, 125> MakeDigitCharacters() {
  std::array<uint8_t, 125> chars{};
  int digit = 0;
  for (int c = 0; c < 128; ++c) {
    if (c == 0x04 || c == 0x05 || c == 0x1B) continue;
    chars[static_cast<size_t>(digit++)] = static_cast<uint8_t>(c);
  }
  return chars;
}
constexpr std::array<uint8_t, 125> kDigitCharacters = MakeDigitCharacters();

// Index of each character in an escape table, -1 when it travels as itself.
std::array<int, 256> IndexOf(const uint8_t* table, int count) {
  std::array<int, 256> index;
  index.fill(-1);
  for (int i = 0; i < count; ++i) index[table[i]] = i;
  return index;
}

// Low six bits as a printable character.
char SixBits(unsigned value) { return static_cast<char>(0x40 | (value & 0x3F)); }

void AppendList(std::string& out, const std::vector<uint8_t>& escapes, int radix, int digits) {
  for (size_t i = 0; i < escapes.size(); i += static_cast<size_t>(digits)) {
    const int places = static_cast<int>(std::min(escapes.size() - i, static_cast<size_t>(digits)));
    out += static_cast<char>(JoinEscapeCharacter(&escapes[i], radix, places));
  }
}

uint32_t Base125(std::string& out, const uint8_t* data, size_t length) {
  constexpr uint32_t kFourDigits = 125 * 125 * 125 * 125;
  uint32_t sum = 0;
  const size_t start = out.size();
  out.resize(start + (length + 5) / 6 * 7);
  char* group = out.data() + start;
  for (size_t at = 0; at < length; at += 6, group += 7) {
    uint64_t n = 0;
    for (size_t i = 0; i < 6; ++i) {
      // The last group is padded with zeros; they count in the checksum.
      const uint8_t byte = at + i < length ? data[at + i] : 0;
      sum += byte;
      n = (n << 8) | byte;
    }
    // 48 bits are below 125^7: the low four digits and the high three each
    // fit 32-bit arithmetic, which is much cheaper than 64-bit division.
    auto low = static_cast<uint32_t>(n % kFourDigits);
    auto high = static_cast<uint32_t>(n / kFourDigits);
    for (int i = 6; i >= 3; --i) {
      group[i] = static_cast<char>(kDigitCharacters[low % 125]);
      low /= 125;
    }
    for (int i = 2; i >= 0; --i) {
      group[i] = static_cast<char>(kDigitCharacters[high % 125]);
      high /= 125;
    }
  }
  return sum;
}

std::optional<uint32_t> Literal(std::string& out, const LinkProfile& profile,
                                const EscapeTables& tables, const uint8_t* data, size_t length) {
  const std::array<int, 256> index = IndexOf(tables.LiteralEscapes.data(), tables.literalCount);
  // First the escapes and prefixes, which decide where the data goes; then
  // the characters written in place, most of them the byte itself.
  const bool prefixes = !profile.EightBitLink;
  std::vector<uint8_t> escapes;
  size_t prefixed = 0;
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = data[i];
    sum += byte;
    const bool high = prefixes && byte >= 0x80;
    prefixed += high ? 1 : 0;
    const int escape = index[high ? byte & 0x7F : byte];
    if (escape >= 0) {
      if (escapes.size() == static_cast<size_t>(kMaxLiteralEscapes)) return std::nullopt;
      escapes.push_back(static_cast<uint8_t>(escape));
    }
  }
  if (escapes.empty()) {
    out += static_cast<char>(kLiteralMarkerChar);
  } else {
    out += static_cast<char>(kLiteralListMarkerChar);
    out += static_cast<char>(0x20 + escapes.size() / 96);
    out += static_cast<char>(0x20 + escapes.size() % 96);
    AppendList(out, escapes, tables.literalCount, tables.literalDigits);
  }
  const size_t start = out.size();
  out.resize(start + length + prefixed);
  char* o = out.data() + start;
  for (size_t i = 0; i < length; ++i) {
    uint8_t byte = data[i];
    if (prefixes && byte >= 0x80) {
      *o++ = static_cast<char>(kHighBitPrefix);
      byte &= 0x7F;
    }
    *o++ = static_cast<char>(index[byte] >= 0 ? kEscapeCharacter : byte);
  }
  return sum;
}

std::optional<uint32_t> Group(std::string& out, const EscapeTables& tables, const uint8_t* data,
                              size_t length) {
  const std::array<int, 256> index = IndexOf(tables.GroupEscapes.data(), tables.groupCount);
  std::vector<uint8_t> escapes;
  std::string body;
  body.reserve((length + 6) / 7 * 8);
  uint32_t sum = 0;
  auto put = [&](uint8_t c) {
    if (index[c] >= 0) {
      if (escapes.size() < static_cast<size_t>(kMaxGroupEscapes) + 1)
        escapes.push_back(static_cast<uint8_t>(index[c]));
      body += static_cast<char>(kEscapeCharacter);
    } else {
      body += static_cast<char>(c);
    }
  };
  for (size_t at = 0; at < length; at += 7) {
    uint8_t bits = 0;
    for (size_t i = 0; i < 7; ++i) {
      const uint8_t byte = at + i < length ? data[at + i] : 0;
      sum += byte;
      // Bit 7 travels in the eighth character, so every character is 7-bit.
      put(byte & 0x7F);
      bits = static_cast<uint8_t>(bits | ((byte >> 7) << i));
    }
    put(bits);
  }
  if (escapes.size() > static_cast<size_t>(kMaxGroupEscapes)) return std::nullopt;
  out += static_cast<char>(kGroupMarkerChar + escapes.size());
  AppendList(out, escapes, tables.groupCount, tables.groupDigits);
  out += body;
  return sum;
}

// The data characters of each encoding, the mode marker and escape list
// included; nullopt where the encoder falls back to base-125.
struct BodyLengths {
  size_t base125 = 0;
  std::optional<size_t> literal;
  std::optional<size_t> group;
};

size_t ListCharacters(size_t escapes, int digits) {
  return (escapes + static_cast<size_t>(digits) - 1) / static_cast<size_t>(digits);
}

BodyLengths CountBodies(const LinkProfile& profile, const EscapeTables& tables, const uint8_t* data,
                        size_t length) {
  // What each encoding adds to a byte a character: a bit-7 prefix, an
  // escape list entry; groups also escape their eighth character.
  const std::array<int, 256> literalIndex =
      IndexOf(tables.LiteralEscapes.data(), tables.literalCount);
  const std::array<int, 256> groupIndex = IndexOf(tables.GroupEscapes.data(), tables.groupCount);
  size_t prefixes = 0, literalEscapes = 0, groupEscapes = 0;
  for (size_t at = 0; at < length; at += 7) {
    unsigned bits = 0;
    for (size_t i = 0; i < 7; ++i) {
      const uint8_t byte = at + i < length ? data[at + i] : 0;
      if (at + i < length) {
        const bool prefixed = !profile.EightBitLink && byte >= 0x80;
        prefixes += prefixed ? 1 : 0;
        literalEscapes += literalIndex[prefixed ? byte & 0x7F : byte] >= 0 ? 1 : 0;
      }
      groupEscapes += groupIndex[byte & 0x7F] >= 0 ? 1 : 0;
      bits |= static_cast<unsigned>(byte >> 7) << i;
    }
    groupEscapes += groupIndex[bits] >= 0 ? 1 : 0;
  }
  BodyLengths lengths;
  lengths.base125 = (length + 5) / 6 * 7;
  if (literalEscapes <= static_cast<size_t>(kMaxLiteralEscapes)) {
    const size_t list =
        literalEscapes == 0 ? 0 : 2 + ListCharacters(literalEscapes, tables.literalDigits);
    lengths.literal = 1 + list + length + prefixes;
  }
  if (groupEscapes <= static_cast<size_t>(kMaxGroupEscapes)) {
    lengths.group = 1 + ListCharacters(groupEscapes, tables.groupDigits) + (length + 6) / 7 * 8;
  }
  return lengths;
}

}  // namespace

size_t EncodedLength(const LinkProfile& profile, const uint8_t* data, size_t length,
                     FrameOptions options) {
  const bool shortHeader = !options.longHeader && length == profile.DefaultFrameLength;
  const size_t framing = 1 + (shortHeader ? 1 : 4) + 2;
  const BodyLengths bodies = CountBodies(profile, BuildEscapeTables(profile), data, length);
  std::optional<size_t> body;
  if (options.encoding == FrameEncoding::Literal) body = bodies.literal;
  if (options.encoding == FrameEncoding::Group) body = bodies.group;
  return framing + body.value_or(bodies.base125);
}

FrameEncoding CheapestEncoding(const LinkProfile& profile, const uint8_t* data, size_t length) {
  const BodyLengths bodies = CountBodies(profile, BuildEscapeTables(profile), data, length);
  FrameEncoding best = FrameEncoding::Base125;
  size_t fewest = bodies.base125;
  if (bodies.literal && *bodies.literal < fewest) {
    best = FrameEncoding::Literal;
    fewest = *bodies.literal;
  }
  if (bodies.group && *bodies.group < fewest) best = FrameEncoding::Group;
  return best;
}

std::string EncodeFrame(const LinkProfile& profile, uint8_t flags, const uint8_t* data,
                        size_t length, FrameOptions options) {
  const EscapeTables tables = BuildEscapeTables(profile);
  std::string out;
  out.reserve(8 + length * 2);
  out += static_cast<char>(kStartOfFrame);
  // A short header only works for the profile's own frame length.
  if (options.longHeader || length != profile.DefaultFrameLength) {
    out += static_cast<char>(kLongHeaderMark);
    out += static_cast<char>(flags);
    out += SixBits(static_cast<unsigned>(length >> 6));
    out += SixBits(static_cast<unsigned>(length));
  } else {
    out += static_cast<char>(flags);
  }
  std::optional<uint32_t> sum;
  if (options.encoding == FrameEncoding::Literal) {
    sum = Literal(out, profile, tables, data, length);
  } else if (options.encoding == FrameEncoding::Group) {
    sum = Group(out, tables, data, length);
  }
  // Too many escapes for the chosen encoding: base-125 needs none.
  if (!sum) sum = Base125(out, data, length);
  out += SixBits(*sum >> 6);
  out += SixBits(*sum);
  return out;
}

}  // namespace talvoret::protocol
