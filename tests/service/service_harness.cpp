// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/service_harness.h"

#include <algorithm>
#include <stdexcept>

#include "protocol/packed_int.h"
#include "protocol/wire_codes.h"

namespace talvoret::service::testing {

// Plays the client's side of the protocol for tests, and decodes what the service sends. Login is
// plain text awaited with WaitFor; after it, Transfer reads frames, acknowledges them and stores
// them in sixteen numbered slots, from which Dispatch takes them in order to build the outcome.
// Both ways of reading empty the same device, so bytes consumed by a text wait never reach the
// frame decoder. Slot and channel state lasts from one transfer to the next. Free functions build
// requests and configurations and parse the received messages.
int ScriptClient::ReceiveByte() {
  const int64_t deadline = clock_.NowMicros() + 3 * kSecond;
  for (;;) {
    if (device_.HasInput()) {
      uint8_t b = 0;
      if (device_.Read(&b, 1) == 1) {
        received_ += static_cast<char>(b);
        return b;
      }
    }
    if (clock_.NowMicros() >= deadline) return -1;
    clock_.WaitUntil(deadline, &device_);
  }
}

void ScriptClient::SendBytes(const uint8_t* data, size_t count) { device_.Write(data, count); }

// The sixteenth error since the transfer began gives -2, a code on which Transfer gives up with
// end code 2; earlier ones give -1. The error list itself is not reset between transfers.
int16_t ScriptClient::ReportFrameError(std::string_view text) {
  errors.emplace_back(text);
  return ++errorCount_ >= 16 ? -2 : -1;
}

// Input is drained before searching, and the search covers all text kept so far, so an old match
// succeeds at once. Nothing is removed on success: clear received_ first when a fresh reply is
// required.
bool ScriptClient::WaitFor(std::string_view text, int64_t timeoutMicros) {
  const int64_t deadline = clock_.NowMicros() + timeoutMicros;
  for (;;) {
    while (device_.HasInput()) {
      uint8_t b = 0;
      if (device_.Read(&b, 1) == 1) received_ += static_cast<char>(b);
    }
    if (received_.find(text) != std::string::npos) return true;
    if (clock_.NowMicros() >= deadline) return false;
    clock_.WaitUntil(deadline, &device_);
  }
}

std::string ScriptClient::LoginMessage(std::string_view keyword, std::string_view account,
                                       std::string_view password, std::string_view modem) const {
  // Fields are separated by exclamation marks and not escaped. MIRVO, jdupont and s3cret start the
  // message as "!TLV2!MIRVO!jdupont!s3cret!".
  return "\r!TLV2!" + std::string(keyword) + "!" + std::string(account) + "!" +
         std::string(password) + "!" + std::string(modem) + "!!PC!Windows!\r";
}

bool ScriptClient::MinitelLogin(std::string_view keyword, std::string_view account,
                                std::string_view password, std::string_view code) {
  // Each step waits for the service's answer to the previous one, and the first missing answer
  // ends the login with false.
  Send("\x1b\x39S\x1b;a\\S3615\x1b\x39h");
  if (!WaitFor("\x0c")) return false;
  Send(std::string(code) + "*TLV\x13\x41");
  if (!WaitFor("!TLV1!\r")) return false;
  Send(LoginMessage(keyword, account, password));
  if (!WaitFor("!TLV-OK!\r")) return false;
  if (!WaitFor("S@@1#")) return false;
  Send("\x0eMC12\r");
  clock_.WaitUntil(clock_.NowMicros() + 1000, nullptr);
  // Later text waits must not match leftovers of the login.
  received_.clear();
  return true;
}

ScriptClient::Outcome ScriptClient::Transfer(std::string_view request, int expectedKind) {
  Outcome out;
  if (!request.empty()) Send(std::string(request) + "\r");
  expected_ = expectedKind & 0xFF;
  // Only the state of a single transfer is reset. Slots and next_ are left alone, because frame
  // numbers run on from one transfer to the next.
  endCode_ = 0;
  openChannel_ = -1;
  errorCount_ = 0;
  waitEnd_ = false;
  const int32_t start = TickCount();
  std::vector<uint8_t> buffer(protocol::kFrameBufferSize);
  while (endCode_ == 0) {
    int flags = 0;
    const int16_t r = protocol::DecodeFrame(*this, profile_, *this, buffer.data(), &flags);
    std::string acks;
    if (r > 0) {
      // The index counts decoded frames over the client's whole life, repeats included. The
      // scripted losses, muted acknowledgements and interruption all refer to it.
      const int index = framesRead++;
      if (index == interruptAfter) Send(Request(protocol::RequestAbort, {}) + "\r");
      if (onFrame) onFrame(index);
      // A frame chosen to be lost is neither stored nor acknowledged, as if it had never arrived.
      if (lose.count(index)) continue;
      const int s = flags & 0x0F;
      // A slot is 0 when free, positive while a frame waits in it, and -1 once consumed. A repeat
      // finds it non-zero and is dropped.
      if (length_[s] == 0) {
        length_[s] = r;
        out.slots.push_back(static_cast<uint8_t>(s));
        acks += static_cast<char>(0x30 | s);
        acks += '\r';
        // Slots are also acknowledged in groups of four. If slots 4, 5 and 7 are filled and 6
        // arrives, the reply is 0x36 for the slot, then 0x71 for group 1.
        const int g = s / 4;
        bool groupDone = true;
        for (int i = 4 * g; i < 4 * g + 4; ++i) groupDone = groupDone && length_[i] != 0;
        if (groupDone) {
          acks += static_cast<char>(0x70 | g);
          acks += '\r';
        }
        // Zero or more is a data channel, -1 a stream control and -2 a message. Flags 0x53 mean
        // slot 3, channel 1.
        frameKind_[s] = (flags & 0x40) ? ((flags >> 4) & 3) : (flags & 0x10) ? -2 : -1;
        buffer_[s].assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(r));
        if (muteAck.count(index)) acks.clear();
        Dispatch(out);
      }
    } else if (r == -2) {
      endCode_ = 2;
    } else {
      // A damaged frame whose number is known is refused by that number: slot 5 gives 0x25. A slot
      // already filled needs no repeat, so it takes the general branch.
      if (flags != 0 && length_[flags & 0x0F] == 0) {
        acks += static_cast<char>(0x20 | (flags & 0x0F));
        acks += '\r';
      } else {
        Send("@\r");
        // The request itself may have been lost. Once 91 ticks have passed with no stream open,
        // each further failure of this sort sends it again.
        if (openChannel_ < 0 && TickCount() - start > 91 && !request.empty())
          Send(std::string(request) + "\r");
      }
    }
    if (!acks.empty()) Send(acks);
  }
  out.endCode = endCode_;
  return out;
}

void ScriptClient::Dispatch(Outcome& out) {
  // Stops at the first gap: with slots 3 and 5 filled and next_ at 3, slot 5 waits until 4
  // arrives.
  while (length_[next_] > 0) {
    const std::string& f = buffer_[next_];
    const int k = frameKind_[next_];
    const auto* p = reinterpret_cast<const uint8_t*>(f.data());
    if (k >= 0) {
      if (channelState_[k] != 0) out.bytes += f;
      channelReceived_[k] += static_cast<uint32_t>(f.size());
    } else if (k == -1) {
      const uint8_t b0 = p[0];
      const int c = b0 & 3;
      switch (b0 & 0x30) {
        case 0x00:
          // A stream opens only if none is open and its kind is the expected one. First byte 0x05
          // means channel 1, kind 4.
          if (openChannel_ < 0 && (b0 & 0x0C) == expected_) {
            uint32_t size = 0;
            const int len = protocol::DecodePackedIntBounded(p + 1, f.size() - 1, &size);
            openChannel_ = c;
            channelState_[c] = 1;
            channelSize_[c] = size;
            channelReceived_[c] = 0;
            out.size = size;
            out.kind = b0 & 0x0C;
            if (size == 0) endCode_ = 1;
            const size_t rest = f.size() - 1 - static_cast<size_t>(len);
            // Data may follow the size in the same frame. Twenty bytes with a two-byte size leave
            // 17, taken from index 3 and cut to the announced size.
            if (rest > 0) {
              const size_t n = std::min<size_t>(rest, size);
              out.bytes.append(f, 1 + static_cast<size_t>(len), n);
              channelReceived_[c] += static_cast<uint32_t>(n);
              // Bytes beyond the announced size close the stream here; one that is exactly full
              // waits for its closing frame.
              if (n < rest && channelReceived_[c] >= size) {
                channelState_[c] = 0;
                endCode_ = 1;
                openChannel_ = -1;
              }
            }
          }
          break;
        case 0x10:
          endCode_ = 1;
          waitEnd_ = false;
          break;
        case 0x20:
          // An end for a channel that is not open is ignored, so a late one cannot finish the
          // current transfer.
          if (channelState_[c] != 0) {
            channelState_[c] = 0;
            endCode_ = 1;
            openChannel_ = -1;
          }
          break;
        case 0x30:
          if (channelState_[c] != 0) {
            channelState_[c] = 0;
            endCode_ = 3;
            openChannel_ = -1;
          }
          break;
      }
    } else if ((p[0] & 0x3F) == 0) {
      out.identification = f.substr(1);
      const Identification id = ParseIdentification(out.identification);
      if (id.ok && (id.flags & 2)) {
        // The client waits, inside the identification, for the server to end a transfer.
        length_[next_] = -1;
        // The slot is released before the nested wait, because Dispatch is called again from there
        // and would otherwise take this same frame.
        length_[(next_ + 8) % 16] = 0;
        next_ = (next_ + 1) % 16;
        const int saved = expected_;
        // No stream kind equals 1, so none can open during this wait.
        expected_ = 1;
        endCode_ = 0;
        Outcome inner;
        std::vector<uint8_t> buffer(protocol::kFrameBufferSize);
        while (endCode_ == 0) {
          int flags = 0;
          const int16_t r = protocol::DecodeFrame(*this, profile_, *this, buffer.data(), &flags);
          std::string acks;
          if (r > 0) {
            ++framesRead;
            const int s = flags & 0x0F;
            if (length_[s] == 0) {
              length_[s] = r;
              out.slots.push_back(static_cast<uint8_t>(s));
              acks += static_cast<char>(0x30 | s);
              acks += '\r';
              frameKind_[s] = (flags & 0x40) ? ((flags >> 4) & 3) : (flags & 0x10) ? -2 : -1;
              buffer_[s].assign(reinterpret_cast<const char*>(buffer.data()),
                                static_cast<size_t>(r));
              Dispatch(inner);
            }
          } else if (r == -2) {
            endCode_ = 2;
          } else {
            Send("@\r");
          }
          if (!acks.empty()) Send(acks);
        }
        expected_ = saved;
        endCode_ = 1;
        // The slot has already been released above; falling through would skip the next one.
        continue;
      }
      endCode_ = 1;
    } else if (p[0] == 0x01 && expected_ == 2) {
      // The file digest answer, taken only by a transfer waiting for it.
      out.digestAnswer = f;
      endCode_ = 1;
    }
    length_[next_] = -1;
    // Consuming a slot frees the one eight places on: slot 3 frees 11. Recently consumed numbers
    // stay blocked, so their repeats are recognised.
    length_[(next_ + 8) % 16] = 0;
    next_ = (next_ + 1) % 16;
  }
}

Rig::Rig(ServiceConfig config) {
  // The profile is worked out first because the configuration is moved away on the next line.
  const protocol::LinkProfile profile = ProfileFor(config);
  service = std::make_unique<Service>(std::move(config), line.server());
  clock.AddActor(service.get());
  client = std::make_unique<ScriptClient>(clock, line.client(), profile);
}

// The clock must forget the service before the service is destroyed.
Rig::~Rig() { clock.RemoveActor(service.get()); }

namespace {

// A cursor over a string it does not own. Once ok turns false it stays false, so callers can read
// several fields and check at the end.
struct Reader {
  const std::string& s;
  size_t pos = 0;
  bool ok = true;
  uint32_t Int() {
    uint32_t v = 0;
    const int n = protocol::DecodePackedIntBounded(reinterpret_cast<const uint8_t*>(s.data()) + pos,
                                                   pos < s.size() ? s.size() - pos : 0, &v);
    if (n <= 0) ok = false;
    pos += static_cast<size_t>(std::max(n, 0));
    return v;
  }
  std::string Bytes(size_t n) {
    if (pos + n > s.size()) {
      ok = false;
      pos = s.size();
      return "";
    }
    std::string out = s.substr(pos, n);
    pos += n;
    return out;
  }
  uint8_t Byte() {
    const std::string b = Bytes(1);
    return b.empty() ? 0 : static_cast<uint8_t>(b[0]);
  }
};

// The name takes eight bytes and the extension three, both padded with zeros: "NEWS", four zeros
// and "TXT" give "NEWS.TXT".
std::string Field(const std::string& f) {
  std::string name = f.substr(0, 8), ext = f.substr(8, 3);
  name = name.substr(0, name.find('\0'));
  ext = ext.substr(0, ext.find('\0'));
  return ext.empty() ? name : name + "." + ext;
}

}  // namespace

Identification ParseIdentification(const std::string& message) {
  Identification id;
  Reader r{message};
  std::string bank = r.Bytes(12);
  id.bankId = bank.substr(0, bank.find('\0'));
  // Unused fields must still be read, since packed integers vary in length and the next field
  // starts where this one ends.
  r.Int();
  r.Int();
  id.newsStamp = r.Int();
  id.bankFile = Field(r.Bytes(11));
  id.topId = r.Int();
  r.Int();
  r.Bytes(11);
  id.startId = r.Int();
  r.Int();
  r.Bytes(11);
  id.flags = r.Byte();
  id.bankStamp = r.Int();
  // Leftover bytes count as failure too, so a layout mismatch does not pass unnoticed.
  id.ok = r.ok && r.pos == message.size();
  return id;
}

std::vector<DirEntry> ParseDirectory(const std::string& bytes) {
  std::vector<DirEntry> out;
  Reader r{bytes};
  while (r.ok && r.pos < bytes.size()) {
    DirEntry e;
    e.id = r.Int();
    const uint8_t header = r.Byte();
    if (header & 0x40) {
      e.full = true;
      // Header 0x6B means a full, dated entry with a three-letter name and a three-letter
      // extension.
      e.name = r.Bytes(((header >> 2) & 7) + 1);
      e.ext = r.Bytes(header & 3);
      e.kind = r.Byte() & 0x3F;
      e.size = r.Int();
      if (header & 0x20) {
        e.dated = true;
        e.date = r.Int();
      }
    } else {
      e.kind = r.Byte() & 0x3F;
    }
    // An entry cut off by the end of the data is dropped, while those before it are kept.
    if (r.ok) out.push_back(e);
  }
  return out;
}

std::vector<uint32_t> ParseNews(const std::string& bytes) {
  std::vector<uint32_t> out;
  Reader r{bytes};
  while (r.ok && r.pos < bytes.size()) {
    const uint32_t v = r.Int();
    if (r.ok) out.push_back(v);
  }
  return out;
}

std::string Request(int op, std::initializer_list<uint32_t> values) {
  std::string line = values.size() ? protocol::BuildRequestArgument(values) : std::string();
  // The operation byte comes last: operation 4 gives 0x64. The closing carriage return is left to
  // the sender.
  line += static_cast<char>(0x60 | (op & 0x1C));
  return line;
}

ServiceConfig MinitelConfigWith(std::shared_ptr<const Catalogue> catalogue) {
  ServiceConfig c;
  c.equipment = EquipmentKind::MinitelTerminal;
  c.accounts = {{"MIRVO", "jdupont", "s3cret"}};
  c.serviceCode = "MIRVO";
  c.catalogue = std::move(catalogue);
  return c;
}

std::shared_ptr<const Catalogue> OneGeneratedFile(uint64_t seed, uint32_t size) {
  GeneratedShape shape;
  shape.seed = seed;
  shape.folders = 0;
  shape.files = 1;
  shape.minSize = size;
  shape.maxSize = size;
  return GenerateCatalogue(shape);
}

// The reference points into the catalogue, so it is valid only as long as the catalogue exists.
const CatalogueEntry& TheFile(const Catalogue& catalogue) {
  for (const auto& [id, e] : catalogue.entries())
    if (e.kind & kKindFile) return e;
  throw std::logic_error("no file in the catalogue");
}

}  // namespace talvoret::service::testing
