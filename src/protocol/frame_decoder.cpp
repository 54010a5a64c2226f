#include "protocol/frame_decoder.h"

#include <array>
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
    {
      if (!Progress(produced, lastReport)) return kFrameStop;
      if (!Next(c)) return result_;
      const unsigned d = Digit(c);
      if (d > kLastDigit) return Fail(kBadDigitText);
      if (d >= kLiteralMarker) return Marker(d);
    }
    for (;;) {
      uint64_t n = Digit(c);
      for (int position = 1; position < 7; ++position) {
        if (!Progress(produced, lastReport)) return kFrameStop;
        if (!Next(c)) return result_;
        const unsigned d = Digit(c);
        if (d > kLastDigit) return Fail(kBadDigitText);
        n = n * 125 + d;
      }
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
      if (!Progress(produced, lastReport)) return kFrameStop;
      if (!Next(c)) return result_;
      if (Digit(c) >= kLiteralMarker) return Fail(kBadDigitText);
    }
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
    // 0x1D only marks bit 7 on a 7-bit link; 0x100 never matches a character.
    const int prefix = eightBit_ ? 0x100 : kHighBitPrefix;
    uint8_t* out = buffer_;
    uint32_t sum = 0;
    int produced = 0;
    int lastReport = 0;
    int high = 0;  // 0x80 right after a prefix
    for (;;) {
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

  int16_t Group() {
    const uint8_t* table = tables_.GroupEscapes.data();
    uint8_t* out = buffer_;
    uint32_t sum = 0;
    int produced = 0;
    int lastReport = 0;
    std::array<int, 7> stored{};
    for (;;) {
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
