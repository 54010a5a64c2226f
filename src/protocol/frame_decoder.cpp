// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/frame_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "protocol/escape_tables.h"

namespace talvoret::protocol {

namespace {

constexpr std::string_view kTimeoutText = "Timeout";
constexpr std::string_view kBadFlagsText = "Mauvais flags";
constexpr std::string_view kBadLengthText = "Mauvaise longueur";
// A base-125 character without a digit, a mode marker past the first group,
// or a group of 2^48 or more.
constexpr std::string_view kBadDigitText = "Erreur décodage 2";
// An escape count or list character outside 0x20-0x7F, or one that no list
// of that many entries yields.
constexpr std::string_view kBadListText = "Erreur décodage 3";
// An escape count outside 1-1000, or more escapes than the list holds.
constexpr std::string_view kTooManyEscapesText = "Trop d'escapes!";
// A data character the encoding never sends on this link: one of the
// escaped characters travelling as itself, a byte with bit 7 set where only
// 7-bit characters go, a bit-7 prefix after a prefix.
constexpr std::string_view kBadCharacterText = "Erreur décodage 4";
// Fewer escape characters in the data than the list holds.
constexpr std::string_view kUnusedEscapesText = "Escapes inutilisés";
// A checksum character outside the printable range.
constexpr std::string_view kBadChecksumText = "Mauvais checksum";

constexpr uint64_t kGroupLimit = uint64_t{1} << 48;
constexpr int kPrintableFirst = 0x20;
constexpr int kPrintableLast = 0x7F;

bool Printable(int c) { return c >= kPrintableFirst && c <= kPrintableLast; }

// Digits of the first data character that select a mode.
constexpr unsigned kLiteralMarker = 74;
constexpr unsigned kLiteralListMarker = 75;
constexpr unsigned kGroupMarker = 76;
constexpr unsigned kLastDigit = 124;

constexpr int16_t kRestart = std::numeric_limits<int16_t>::min();

// The runs of ordinary characters that fill most frames are decoded straight
// from the line's window, several characters at a time; anything else (a
// start of frame, an escape, a character no encoder sends, the end of the
// window, a progress report that is due) goes through the character-at-a-time
// path, which alone decides what happens with it.

// Digits of all 256 characters; the upper half has none.
constexpr std::array<uint8_t, 256> MakeWideDigits() {
  std::array<uint8_t, 256> table{};
  uint8_t digit = 0;
  for (int c = 0; c < 256; ++c) {
    const bool none = c == 0x04 || c == 0x05 || c == 0x1B || c > 0x7F;
    table[static_cast<size_t>(c)] = none ? kNoDigit : digit++;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kWideDigits = MakeWideDigits();

// What a literal character is, for the run decoder.
constexpr uint8_t kPlainCharacter = 0;  // the byte itself
constexpr uint8_t kPrefixCharacter = 1;  // bit 7 of the next character (7-bit links)
constexpr uint8_t kOtherCharacter = 2;   // left to the character-at-a-time path

// Literal characters by profile: [controls escaped][eight-bit link][c].
constexpr std::array<uint8_t, 256> MakeLiteralKinds(bool controlsEscaped, bool eightBit) {
  std::array<uint8_t, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    uint8_t kind = kPlainCharacter;
    if (c == kStartOfFrame || c == kEscapeCharacter) kind = kOtherCharacter;
    if (controlsEscaped && (c == 0x05 || c == 0x1B)) kind = kOtherCharacter;
    if (!eightBit && c > 0x7F) kind = kOtherCharacter;
    if (!eightBit && c == kHighBitPrefix) kind = kPrefixCharacter;
    kinds[static_cast<size_t>(c)] = kind;
  }
  return kinds;
}
constexpr std::array<std::array<std::array<uint8_t, 256>, 2>, 2> kLiteralKinds = {{
    {MakeLiteralKinds(false, false), MakeLiteralKinds(false, true)},
    {MakeLiteralKinds(true, false), MakeLiteralKinds(true, true)},
}};

// Group characters that stand for themselves: [controls escaped][c], 1 or 0.
constexpr std::array<uint8_t, 256> MakeGroupPlain(bool controlsEscaped) {
  std::array<uint8_t, 256> plain{};
  for (int c = 0; c < 0x80; ++c) {
    const bool special = c == kStartOfFrame || c == kEscapeCharacter ||
                         (controlsEscaped && (c == 0x05 || c == 0x1B));
    plain[static_cast<size_t>(c)] = special ? 0 : 1;
  }
  return plain;
}
constexpr std::array<std::array<uint8_t, 256>, 2> kGroupPlain = {MakeGroupPlain(false),
                                                                 MakeGroupPlain(true)};

// Bit i of the eighth group character as bit 7 of byte i.
constexpr std::array<std::array<uint8_t, 8>, 128> MakeGroupHighBits() {
  std::array<std::array<uint8_t, 8>, 128> table{};
  for (unsigned bits = 0; bits < 128; ++bits) {
    for (unsigned i = 0; i < 7; ++i) table[bits][i] = ((bits >> i) & 1) ? 0x80 : 0;
  }
  return table;
}
constexpr std::array<std::array<uint8_t, 8>, 128> kGroupHighBits = MakeGroupHighBits();

// One call of DecodeFrame. Hot state stays in locals of the mode loops; the
// members hold what the whole call shares.
class Decoder {
 public:
  Decoder(Line& line, const LinkProfile& profile, FrameReporter& reporter, uint8_t* buffer,
          int* flags)
      : line_(line),
        reporter_(reporter),
        buffer_(buffer),
        flags_(flags),
        tables_(BuildEscapeTables(profile)),
        interval_(profile.ProgressInterval),
        defaultLength_(profile.DefaultFrameLength),
        eightBit_(profile.EightBitLink),
        controlsEscaped_(profile.EscapeControls) {}

  int16_t Run() {
    for (;;) {
      const int c = line_.NextByte();
      if (c < 0) return reporter_.ReportFrameError(kTimeoutText);
      if ((c & 0xFF) == kStartOfFrame) break;
    }
    for (;;) {
      const int16_t result = Frame();
      if (result != kRestart) return result;
    }
  }

 private:
  // The next character of the frame. False when the frame ends here: a new
  // start of frame (result_ kRestart) or a time-out (result_ the report's).
  bool Next(int& c) {
    c = line_.NextByte();
    if (c < 0) {
      result_ = reporter_.ReportFrameError(kTimeoutText);
      return false;
    }
    c &= 0xFF;
    if (c == kStartOfFrame) {
      result_ = kRestart;
      return false;
    }
    return true;
  }

  // Made before each data character; false: stop the transfer.
  bool Progress(int produced, int& lastReport) {
    if (interval_ != 0 && produced - lastReport > interval_) {
      if (reporter_.ReportFrameProgress(produced * 1000 / length_) != 0) return false;
      lastReport = produced;
    }
    return true;
  }

  static unsigned Digit(int c) { return c < 128 ? DigitTable[static_cast<size_t>(c)] : kNoDigit; }

  int16_t Fail(std::string_view text) { return reporter_.ReportFrameError(text); }

  int16_t Frame() {
    int c;
    if (!Next(c)) return result_;
    if (c == kLongHeaderMark) {
      if (!Next(c)) return result_;
      if (!Printable(c)) return Fail(kBadFlagsText);
      *flags_ = c;
      if (!Next(c)) return result_;
      if (!Printable(c)) return Fail(kBadLengthText);
      int length = (c & 0x3F) << 6;
      if (!Next(c)) return result_;
      if (!Printable(c)) return Fail(kBadLengthText);
      length |= c & 0x3F;
      if (length == 0 || length > kMaxFrameLength) return Fail(kBadLengthText);
      length_ = length;
    } else {
      if (!Printable(c)) return Fail(kBadFlagsText);
      *flags_ = c;
      // The profile comes from outside this file: never trust it with the buffer.
      if (defaultLength_ == 0 || defaultLength_ > kMaxFrameLength) return Fail(kBadLengthText);
      length_ = defaultLength_;
    }
    reporter_.ShowFrameHeader(*flags_, length_);
    return Base125();
  }

  // Also reads the mode marker, which only the first group may carry.
  int16_t Base125() {
    uint8_t* out = buffer_;
    uint32_t sum = 0;
    int produced = 0;
    int lastReport = 0;
    int c;
    if (!Progress(produced, lastReport)) return kFrameStop;
    if (!Next(c)) return result_;
    const unsigned first = Digit(c);
    if (first > kLastDigit) return Fail(kBadDigitText);
    if (first >= kLiteralMarker) return Marker(first);
    uint64_t n = first;
    for (;;) {
      for (int position = 1; position < 7; ++position) {
        if (!Progress(produced, lastReport)) return kFrameStop;
        if (!Next(c)) return result_;
        const unsigned d = Digit(c);
        if (d > kLastDigit) return Fail(kBadDigitText);
        n = n * 125 + d;
      }
      for (;;) {
        // 125^7 is above 2^48: the larger values come from no encoder.
        if (n >= kGroupLimit) return Fail(kBadDigitText);
        for (int i = 0; i < 6; ++i) {
          const uint8_t byte = static_cast<uint8_t>(n >> (40 - 8 * i));
          out[i] = byte;
          sum += byte;
        }
        out += 6;
        produced += 6;
        if (produced >= length_) return Checksum(sum);
        // Within a group nothing is produced, so the check made before its
        // first character is the only one that can report.
        if (!Progress(produced, lastReport)) return kFrameStop;
        if (!WholeGroup(n)) break;
      }
      if (!Next(c)) return result_;
      if (Digit(c) >= kLiteralMarker) return Fail(kBadDigitText);
      n = Digit(c);
    }
  }

  // The next group of seven digits, taken from the window when all of it is
  // there and holds only digits, the first of them no marker.
  bool WholeGroup(uint64_t& n) {
    if (line_.WindowSize() < 7) return false;
    const uint8_t* p = line_.WindowBegin();
    const unsigned d0 = kWideDigits[p[0]], d1 = kWideDigits[p[1]], d2 = kWideDigits[p[2]],
                   d3 = kWideDigits[p[3]], d4 = kWideDigits[p[4]], d5 = kWideDigits[p[5]],
                   d6 = kWideDigits[p[6]];
    if (d0 >= kLiteralMarker || std::max({d1, d2, d3, d4, d5, d6}) > kLastDigit)
      return false;
    line_.TakeFromWindow(7);
    // Two halves that the processor can work out side by side.
    const uint64_t high = ((uint64_t{d0} * 125 + d1) * 125 + d2) * 125 + d3;
    const uint64_t low = (uint64_t{d4} * 125 + d5) * 125 + d6;
    n = high * (125 * 125 * 125) + low;
    return true;
  }

  int16_t Marker(unsigned digit) {
    escapeCount_ = 0;
    escapeNext_ = 0;
    if (digit == kLiteralMarker) return Literal();
    if (digit == kLiteralListMarker) {
      int c1, c2;
      if (!Next(c1)) return result_;
      if (!Next(c2)) return result_;
      if (c1 < 0x20 || c1 > 0x7F || c2 < 0x20 || c2 > 0x7F) return Fail(kBadListText);
      const int count = (c1 - 0x20) * 96 + (c2 - 0x20);
      if (count < 1 || count > kMaxLiteralEscapes) return Fail(kTooManyEscapesText);
      const int16_t listed = ReadList(count, tables_.literalCount, tables_.literalDigits);
      if (listed != 0) return listed;
      return Literal();
    }
    if (digit > kGroupMarker) {
      const int16_t listed =
          ReadList(static_cast<int>(digit - kGroupMarker), tables_.groupCount, tables_.groupDigits);
      if (listed != 0) return listed;
    }
    return Group();
  }

  // 0 once the list is read.
  int16_t ReadList(int count, int radix, int digitsPerCharacter) {
    while (escapeCount_ < count) {
      int c;
      if (!Next(c)) return result_;
      if (c < 0x20 || c > 0x7F) return Fail(kBadListText);
      const int places =
          count - escapeCount_ < digitsPerCharacter ? count - escapeCount_ : digitsPerCharacter;
      // As SplitEscapeCharacter, kept here so that no pointer into this
      // object leaves it and the hot loops keep their state in registers.
      int v = c - 0x20;
      int limit = 1;
      for (int i = 0; i < places; ++i) limit *= radix;
      if (v >= limit) return Fail(kBadListText);
      for (int i = places - 1; i >= 0; --i) {
        escapes_[static_cast<size_t>(escapeCount_ + i)] = static_cast<uint8_t>(v % radix);
        v /= radix;
      }
      escapeCount_ += places;
    }
    escapeNext_ = 0;
    return 0;
  }

  // The table entry of the next escape; false when the list is spent.
  bool Escape(const uint8_t* table, int& c) {
    if (escapeNext_ >= escapeCount_) return false;
    c = table[escapes_[static_cast<size_t>(escapeNext_++)]];
    return true;
  }

  int16_t Literal() {
    const uint8_t* table = tables_.LiteralEscapes.data();
    const std::array<uint8_t, 256>& kinds =
        kLiteralKinds[controlsEscaped_ ? 1 : 0][eightBit_ ? 1 : 0];
    // 0x1D only marks bit 7 on a 7-bit link; 0x100 never matches a character.
    const int prefix = eightBit_ ? 0x100 : kHighBitPrefix;
    uint8_t* out = buffer_;
    uint32_t sum = 0;
    int produced = 0;
    int lastReport = 0;
    int high = 0;  // 0x80 right after a prefix
    for (;;) {
      while (high == 0) {
        LiteralRun(kinds, out, sum, produced, lastReport);
        if (produced >= length_) return EndOfData(sum);
        // Stopped where a report is due: made here, as before the next
        // character, and the run goes on.
        if (interval_ == 0 || produced - lastReport <= interval_) break;
        if (!Progress(produced, lastReport)) return kFrameStop;
      }
      if (!Progress(produced, lastReport)) return kFrameStop;
      int c;
      if (!Next(c)) return result_;
      if (!Sendable(c) || (high != 0 && c == prefix)) return Fail(kBadCharacterText);
      // Without branches on the data: on a 7-bit link half the bytes may
      // carry a prefix, and a mispredicted branch per byte halves the speed.
      const int isPrefix = static_cast<int>(c == prefix) & static_cast<int>(high == 0);
      if (c == kEscapeCharacter && !Escape(table, c)) return Fail(kTooManyEscapesText);
      const auto byte = static_cast<uint8_t>(c | high);
      // A prefix writes where the next byte goes, and does not count.
      *out = byte;
      const int step = 1 - isPrefix;
      sum += byte & (0u - static_cast<unsigned>(step));
      out += step;
      produced += step;
      high = isPrefix << 7;
      if (produced >= length_) return EndOfData(sum);
    }
  }

  // True when none of the kPlainBlock characters at `p` is other than
  // plain on an 8-bit link: the start of a frame, the escape, and ENQ and
  // ESC when they are escaped. Compared side by side, without a branch per
  // character.
  static constexpr size_t kPlainBlock = 32;
  bool PlainBlock(const uint8_t* p) const {
    const uint8_t c2 = controlsEscaped_ ? 0x05 : kStartOfFrame;
    const uint8_t c3 = controlsEscaped_ ? 0x1B : kStartOfFrame;
    unsigned other = 0;
    for (size_t i = 0; i < kPlainBlock; ++i) {
      const uint8_t c = p[i];
      other |= static_cast<unsigned>((c == kStartOfFrame) | (c == kEscapeCharacter) | (c == c2) |
                                     (c == c3));
    }
    return other == 0;
  }

  // Decodes from the window the plain characters and prefixed pairs that
  // come before anything else, the end of the data or the next progress
  // report that is due; stops before the first character it leaves.
  void LiteralRun(const std::array<uint8_t, 256>& kinds, uint8_t*& out, uint32_t& sum,
                  int& produced, int lastReport) {
    // Progress is checked before every character and reports once produced
    // has gone past lastReport + interval: bytes up to that point need none.
    int room = length_ - produced;
    if (interval_ != 0) room = std::min(room, lastReport + interval_ + 1 - produced);
    if (room <= 0) return;
    const uint8_t* const begin = line_.WindowBegin();
    const size_t size = line_.WindowSize();
    if (size < 2) return;
    // Two characters are looked at each step: the last one waits.
    const uint8_t* const last = begin + size - 1;
    const uint8_t* p = begin;
    uint8_t* o = out;
    uint8_t* const end = out + room;
    uint32_t s = sum;
    if (eightBit_) {
      // No prefixes: each character the next byte, to the window's end.
      // Blocks without a character of another kind are copied whole and
      // summed in vector adds; the block that has one goes a character at a
      // time up to it.
      const size_t n = std::min(static_cast<size_t>(end - o), size);
      size_t i = 0;
      while (i + kPlainBlock <= n && PlainBlock(p + i)) i += kPlainBlock;
      while (i < n && kinds[p[i]] == kPlainCharacter) ++i;
      std::memcpy(o, p, i);
      for (size_t k = 0; k < i; ++k) s += p[k];
      o += i;
      p += i;
    } else {
      // A prefix and its character, or a character alone. Where the next
      // one starts is a guess the processor runs ahead on: measured faster
      // than computing it without a branch, which waits on every load.
      while (o < end && p < last) {
        const unsigned c0 = p[0], c1 = p[1];
        const unsigned k0 = kinds[c0];
        const unsigned pair = static_cast<unsigned>(k0 == kPrefixCharacter);
        if ((k0 == kOtherCharacter) | (pair & static_cast<unsigned>(kinds[c1] != kPlainCharacter)))
          break;
        const unsigned byte = pair ? (c1 | 0x80) : c0;
        *o++ = static_cast<uint8_t>(byte);
        s += byte;
        p += 1 + pair;
      }
    }
    line_.TakeFromWindow(static_cast<size_t>(p - begin));
    produced += static_cast<int>(o - out);
    out = o;
    sum = s;
  }

  int16_t Group() {
    const uint8_t* table = tables_.GroupEscapes.data();
    const std::array<uint8_t, 256>& plain = kGroupPlain[controlsEscaped_ ? 1 : 0];
    uint8_t* out = buffer_;
    uint32_t sum = 0;
    int produced = 0;
    int lastReport = 0;
    std::array<int, 7> stored{};
    for (;;) {
      // As in base 125, only the check before a group's first character can
      // report: nothing is produced inside a group.
      if (!Progress(produced, lastReport)) return kFrameStop;
      if (WholeGroup(plain, out, sum)) {
        out += 7;
        produced += 7;
        if (produced >= length_) return EndOfData(sum);
        continue;
      }
      for (int position = 0; position < 7; ++position) {
        if (!Progress(produced, lastReport)) return kFrameStop;
        int c;
        if (!Next(c)) return result_;
        if (c > 0x7F || !Sendable(c)) return Fail(kBadCharacterText);
        if (c == kEscapeCharacter && !Escape(table, c)) return Fail(kTooManyEscapesText);
        stored[static_cast<size_t>(position)] = c;
      }
      if (!Progress(produced, lastReport)) return kFrameStop;
      int bits;
      if (!Next(bits)) return result_;
      if (bits > 0x7F || !Sendable(bits)) return Fail(kBadCharacterText);
      if (bits == kEscapeCharacter && !Escape(table, bits)) return Fail(kTooManyEscapesText);
      for (int i = 0; i < 7; ++i) {
        const uint8_t byte =
            static_cast<uint8_t>(stored[static_cast<size_t>(i)] | (((bits >> i) & 1) << 7));
        out[i] = byte;
        sum += byte;
      }
      out += 7;
      produced += 7;
      if (produced >= length_) return EndOfData(sum);
    }
  }

  // The next group's seven bytes, from the window when all eight characters
  // are there and stand for themselves.
  bool WholeGroup(const std::array<uint8_t, 256>& plain, uint8_t* out, uint32_t& sum) {
    if (line_.WindowSize() < 8) return false;
    const uint8_t* p = line_.WindowBegin();
    if ((plain[p[0]] & plain[p[1]] & plain[p[2]] & plain[p[3]] & plain[p[4]] & plain[p[5]] &
         plain[p[6]] & plain[p[7]]) == 0)
      return false;
    // Eight bytes ORed at once: the characters and the bits 7 they get.
    uint64_t word = 0, highBits = 0;
    std::memcpy(&word, p, 7);
    std::memcpy(&highBits, kGroupHighBits[p[7]].data(), 8);
    word |= highBits;
    line_.TakeFromWindow(8);
    uint8_t bytes[8];
    std::memcpy(bytes, &word, 8);
    std::memcpy(out, bytes, 7);
    for (int i = 0; i < 7; ++i) sum += bytes[i];
    return true;
  }

  // Characters the escape tables hold travel only as escapes, and a 7-bit
  // link carries no bit 7 (the literal encoding has its prefix for that).
  bool Sendable(int c) const {
    if (controlsEscaped_ && (c == 0x05 || c == 0x1B)) return false;
    return eightBit_ || c <= 0x7F;
  }

  // The escape list is spent exactly where the data ends.
  int16_t EndOfData(uint32_t sum) {
    if (escapeNext_ != escapeCount_) return Fail(kUnusedEscapesText);
    return Checksum(sum);
  }

  int16_t Checksum(uint32_t sum) {
    int k1, k2;
    if (!Next(k1)) return result_;
    if (!Next(k2)) return result_;
    if (!Printable(k1) || !Printable(k2)) return Fail(kBadChecksumText);
    const unsigned received = static_cast<unsigned>(((k1 & 0x3F) << 6) | (k2 & 0x3F));
    const unsigned computed = sum & 0xFFF;
    if (computed == received) {
      if (interval_ != 0) reporter_.ReportFrameProgress(1000);
      return static_cast<int16_t>(length_);
    }
    // "Checksum %x ≠ %x", computed then received.
    static constexpr char kHex[] = "0123456789abcdef";
    std::array<char, 40> text{};
    size_t n = 0;
    auto hex = [&](unsigned v) {
      char digits[8];
      int count = 0;
      do {
        digits[count++] = kHex[v & 0xF];
        v >>= 4;
      } while (v != 0);
      while (count > 0) text[n++] = digits[--count];
    };
    for (char ch : std::string_view("Checksum ")) text[n++] = ch;
    hex(computed);
    for (char ch : std::string_view(" ≠ ")) text[n++] = ch;
    hex(received);
    return Fail(std::string_view(text.data(), n));
  }

  Line& line_;
  FrameReporter& reporter_;
  uint8_t* buffer_;
  int* flags_;
  const EscapeTables tables_;
  const int interval_;
  const int defaultLength_;
  const bool eightBit_;
  const bool controlsEscaped_;

  int length_ = 0;
  int16_t result_ = 0;
  int escapeCount_ = 0;
  int escapeNext_ = 0;
  std::array<uint8_t, kMaxLiteralEscapes> escapes_;
};

}  // namespace

int16_t DecodeFrame(Line& line, const LinkProfile& profile, FrameReporter& reporter,
                    uint8_t* buffer, int* flags) {
  Decoder decoder(line, profile, reporter, buffer, flags);
  return decoder.Run();
}

}  // namespace talvoret::protocol
