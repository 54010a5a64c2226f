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

// The sum of the bytes, as the checksum counts them. A plain loop the
// compiler widens into vector adds.
uint32_t ByteSum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += data[i];
  return sum;
}

// How many bytes have bit 7 set: each costs a prefix on a 7-bit link.
size_t HighBytes(const uint8_t* data, size_t length) {
  size_t high = 0;
  for (size_t i = 0; i < length; ++i) high += data[i] >> 7;
  return high;
}

// The characters literal mode escapes on a link, compared with each byte
// (its low seven bits where a prefix carries bit 7): the table's, the last
// repeated to fill every place, so that the comparison has a fixed shape the
// compiler turns into vector compares.
struct LiteralEscapeSet {
  std::array<uint8_t, 5> chars{};
  uint8_t mask = 0xFF;
};

LiteralEscapeSet LiteralEscapesOf(const LinkProfile& profile, const EscapeTables& tables) {
  LiteralEscapeSet set;
  for (size_t i = 0; i < set.chars.size(); ++i) {
    const size_t from = std::min<size_t>(i, static_cast<size_t>(tables.literalCount) - 1);
    set.chars[i] = tables.LiteralEscapes[from];
  }
  set.mask = profile.EightBitLink ? 0xFF : 0x7F;
  return set;
}

inline bool Escaped(const LiteralEscapeSet& set, uint8_t byte) {
  const uint8_t c = byte & set.mask;
  return (c == set.chars[0]) | (c == set.chars[1]) | (c == set.chars[2]) | (c == set.chars[3]) |
         (c == set.chars[4]);
}

template <size_t N>
bool AnyEscaped(const LiteralEscapeSet& set, const uint8_t* data) {
  const LiteralEscapeSet local = set;
  unsigned any = 0;
  for (size_t i = 0; i < N; ++i) any |= Escaped(local, data[i]) ? 1 : 0;
  return any != 0;
}

// Bytes needing an escape, counted without a branch: random data would
// mispredict one on nearly every byte.
size_t LiteralEscapeCount(const LiteralEscapeSet& set, const uint8_t* data, size_t length) {
  // Held in locals: compared through the reference, they are read again for
  // every byte and the loop stays scalar.
  const LiteralEscapeSet local = set;
  size_t escapes = 0;
  for (size_t i = 0; i < length; ++i) escapes += Escaped(local, data[i]) ? 1 : 0;
  return escapes;
}

std::optional<uint32_t> Literal(std::string& out, const LinkProfile& profile,
                                const EscapeTables& tables, const uint8_t* data, size_t length) {
  const LiteralEscapeSet set = LiteralEscapesOf(profile, tables);
  const std::array<int, 256> index = IndexOf(tables.LiteralEscapes.data(), tables.literalCount);
  // First the escapes and prefixes, which decide where the data goes; then
  // the characters written in place, most of them the byte itself.
  const size_t count = LiteralEscapeCount(set, data, length);
  if (count > static_cast<size_t>(kMaxLiteralEscapes)) return std::nullopt;
  std::vector<uint8_t> escapes;
  std::vector<size_t> escaped;  // where they are in the data
  escapes.reserve(count);
  escaped.reserve(count);
  // Blocks without an escape, nearly all of them, are passed over whole.
  constexpr size_t kBlock = 32;
  for (size_t block = 0; escapes.size() < count; block += kBlock) {
    const size_t end = std::min(block + kBlock, length);
    if (end - block == kBlock && !AnyEscaped<kBlock>(set, data + block)) continue;
    for (size_t i = block; i < end; ++i) {
      if (!Escaped(set, data[i])) continue;
      escapes.push_back(static_cast<uint8_t>(index[data[i] & set.mask]));
      escaped.push_back(i);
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
  if (profile.EightBitLink) {
    // Every byte is its own character but the escaped ones.
    out.append(reinterpret_cast<const char*>(data), length);
    for (size_t at : escaped) out[start + at] = static_cast<char>(kEscapeCharacter);
    return ByteSum(data, length);
  }
  out.resize(start + length + HighBytes(data, length));
  char* o = out.data() + start;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = data[i];
    // The prefix is written each time and kept only before a high byte.
    *o = static_cast<char>(kHighBitPrefix);
    o += byte >> 7;
    *o++ = static_cast<char>(Escaped(set, byte) ? kEscapeCharacter : byte & 0x7F);
  }
  return ByteSum(data, length);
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

size_t ListCharacters(size_t escapes, int digits) {
  return (escapes + static_cast<size_t>(digits) - 1) / static_cast<size_t>(digits);
}

// Literal mode's data characters, the marker and escape list included;
// nullopt past the escape list's limit.
std::optional<size_t> LiteralBody(const LinkProfile& profile, const EscapeTables& tables,
                                  const uint8_t* data, size_t length) {
  const size_t escapes = LiteralEscapeCount(LiteralEscapesOf(profile, tables), data, length);
  if (escapes > static_cast<size_t>(kMaxLiteralEscapes)) return std::nullopt;
  const size_t list = escapes == 0 ? 0 : 2 + ListCharacters(escapes, tables.literalDigits);
  const size_t prefixes = profile.EightBitLink ? 0 : HighBytes(data, length);
  return 1 + list + length + prefixes;
}

// Group mode's data characters, the fewest it can take whatever the bytes:
// no escape at all.
size_t GroupBodyAtLeast(size_t length) { return 1 + (length + 6) / 7 * 8; }

std::optional<size_t> GroupBody(const EscapeTables& tables, const uint8_t* data, size_t length) {
  // Groups also escape their eighth character.
  const std::array<int, 256> groupIndex = IndexOf(tables.GroupEscapes.data(), tables.groupCount);
  size_t groupEscapes = 0;
  for (size_t at = 0; at < length; at += 7) {
    unsigned bits = 0;
    for (size_t i = 0; i < 7; ++i) {
      const uint8_t byte = at + i < length ? data[at + i] : 0;
      groupEscapes += groupIndex[byte & 0x7F] >= 0 ? 1 : 0;
      bits |= static_cast<unsigned>(byte >> 7) << i;
    }
    groupEscapes += groupIndex[bits] >= 0 ? 1 : 0;
  }
  if (groupEscapes > static_cast<size_t>(kMaxGroupEscapes)) return std::nullopt;
  return GroupBodyAtLeast(length) + ListCharacters(groupEscapes, tables.groupDigits);
}

size_t Base125Body(size_t length) { return (length + 5) / 6 * 7; }

}  // namespace

size_t EncodedLength(const LinkProfile& profile, const uint8_t* data, size_t length,
                     FrameOptions options) {
  const bool shortHeader = !options.longHeader && length == profile.DefaultFrameLength;
  const size_t framing = 1 + (shortHeader ? 1 : 4) + 2;
  const EscapeTables tables = BuildEscapeTables(profile);
  std::optional<size_t> body;
  if (options.encoding == FrameEncoding::Literal) body = LiteralBody(profile, tables, data, length);
  if (options.encoding == FrameEncoding::Group) body = GroupBody(tables, data, length);
  return framing + body.value_or(Base125Body(length));
}

FrameEncoding CheapestEncoding(const LinkProfile& profile, const uint8_t* data, size_t length) {
  const EscapeTables tables = BuildEscapeTables(profile);
  FrameEncoding best = FrameEncoding::Base125;
  size_t fewest = Base125Body(length);
  const std::optional<size_t> literal = LiteralBody(profile, tables, data, length);
  if (literal && *literal < fewest) {
    best = FrameEncoding::Literal;
    fewest = *literal;
  }
  // Groups are only counted when they could win: on an 8-bit link literal
  // mode usually beats even a group without escapes.
  if (GroupBodyAtLeast(length) < fewest) {
    const std::optional<size_t> group = GroupBody(tables, data, length);
    if (group && *group < fewest) best = FrameEncoding::Group;
  }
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
