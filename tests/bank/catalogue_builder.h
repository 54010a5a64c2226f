// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds the server's catalogue messages byte by byte, and a scripted server
// that answers the catalogue's requests by calling its handlers the way the
// stream dispatcher does.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bank/bank.h"
#include "protocol/packed_int.h"
#include "receive/transfer_port.h"

namespace talvoret::testing {

using Bytes = std::vector<uint8_t>;

// Turns catalogue data into the bytes that the bank's handlers read, and plays the server's side
// of a transfer. The Append functions and Identification::Encode build messages that tests pass to
// the handlers themselves. FakeServer records what SendRequest is given; ReceiveTransfer then
// decodes the latest request and feeds matching entries or text to the bank before it returns. A
// request must therefore come before the transfer that answers it, unless onTransfer is set.
inline void AppendNumber(Bytes& out, uint32_t value) {
  uint8_t buffer[protocol::kMaxPackedIntLength + 1];
  const int n = protocol::EncodePackedInt(buffer, value);
  out.insert(out.end(), buffer, buffer + n);
}

inline void AppendField(Bytes& out, std::string_view text, size_t width) {
  // Text longer than the field is cut and shorter text is padded with zeros: "mirvo" in a width of
  // 8 gives five letters and three zero bytes.
  for (size_t i = 0; i < width; ++i)
    out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

inline void AppendFullEntry(Bytes& out, uint32_t id, std::string_view name, std::string_view ext,
                            uint8_t kind, uint32_t size, bool withDate = false, uint32_t date = 0) {
  AppendNumber(out, id);
  const auto header =
      static_cast<uint8_t>(0x40 | (withDate ? 0x20 : 0) | ((name.size() - 1) << 2) | ext.size());
  out.push_back(header);
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), ext.begin(), ext.end());
  out.push_back(kind);
  AppendNumber(out, size);
  if (withDate) AppendNumber(out, date);
}

inline void AppendShortEntry(Bytes& out, uint32_t id, uint8_t kind) {
  AppendNumber(out, id);
  // With bit 6 clear, the entry carries no name, size or date, just the kind.
  out.push_back(0x00);
  out.push_back(kind);
}

struct FolderInfo {
  uint32_t id = 0;
  uint32_t size = 0;
  std::string name;
  std::string ext;
};

struct Identification {
  std::string identity = "MIRVO-1";
  uint32_t newsStamp = 500;
  std::string bankName = "mirvo";
  std::string bankExt = "bnk";
  FolderInfo top{100, 3, "TOP", ""};
  FolderInfo start{200, 4, "START", "DIR"};
  uint8_t flags = 1;
  uint32_t bankStamp = 600;

  Bytes Encode() const {
    Bytes out;
    // The fields have no tags, so their order and widths are the format itself; a reader finds
    // each one only by consuming those before it.
    AppendField(out, identity, 12);
    AppendNumber(out, 11);
    AppendNumber(out, 22);
    AppendNumber(out, newsStamp);
    AppendField(out, bankName, 8);
    AppendField(out, bankExt, 3);
    for (const FolderInfo* f : {&top, &start}) {
      AppendNumber(out, f->id);
      AppendNumber(out, f->size);
      AppendField(out, f->name, 8);
      AppendField(out, f->ext, 3);
    }
    out.push_back(flags);
    AppendNumber(out, bankStamp);
    return out;
  }
};

// Splits the request argument back into its numbers.
inline std::vector<uint32_t> DecodeArgument(std::string_view argument) {
  // The argument carries its bytes back to front, so the whole string is reversed before the
  // numbers are read from the start.
  std::string forward(argument.rbegin(), argument.rend());
  std::vector<uint32_t> values;
  size_t p = 0;
  while (p < forward.size()) {
    uint32_t v = 0;
    const int n = protocol::DecodePackedIntBounded(
        reinterpret_cast<const uint8_t*>(forward.data()) + p, forward.size() - p, &v);
    // A cut or invalid number ends the loop, which would otherwise stay at the same position; the
    // numbers read before it are kept.
    if (n <= 0) break;
    values.push_back(v);
    p += static_cast<size_t>(n);
  }
  return values;
}

// One entry of the server's catalogue.
struct ServedEntry {
  uint32_t id = 0;
  uint32_t parent = 0;
  std::string name;
  std::string ext;
  uint8_t kind = 0;
  uint32_t size = 0;
  // Zero means that ServeFolder sends the entry without a date.
  uint32_t date = 0;
  std::string description;
};

struct SentRequest {
  int operation;
  int subCode;
  // An owned copy, because the caller's view may no longer be valid when a test examines it.
  std::string argument;
};

struct Transfer {
  std::string name;
  int kind;
};

// Answers folder and description requests from its catalogue, a frame of at
// most `frameSize` bytes per handler call; other scripted answers go
// through `onTransfer`.
class FakeServer : public receive::TransferPort {
 public:
  // Only a reference is kept, so the bank must be alive whenever a transfer is served.
  explicit FakeServer(bank::Bank& bank) : bank_(bank) {}

  void SendRequest(int operation, int subCode, std::string_view argument) override {
    requests.push_back({operation, subCode, std::string(argument)});
  }

  int16_t ReceiveTransfer(std::string_view name, int kind) override {
    transfers.push_back({std::string(name), kind});
    // A scripted answer replaces all the default handling, but the transfer has already been
    // recorded.
    if (onTransfer) return onTransfer(name, kind);
    if (requests.empty()) return receive::TransferStopped;
    // Only the latest request counts. If its operation does not fit the kind of transfer, nothing
    // is delivered and result is still returned.
    const SentRequest& last = requests.back();
    const std::vector<uint32_t> args = DecodeArgument(last.argument);
    if (last.operation == protocol::RequestFolderOrFile && kind == protocol::StreamDirectory &&
        !args.empty()) {
      ServeFolder(args[0]);
    } else if (last.operation == protocol::RequestDescription &&
               kind == protocol::StreamDescription && !args.empty()) {
      ServeDescription(args[0]);
    }
    return result;
  }

  void Add(const ServedEntry& entry) { entries[entry.id] = entry; }

  void ServeFolder(uint32_t folder) {
    Bytes frame;
    for (const auto& [id, e] : entries) {
      // The root has id 0 and an entry's default parent is also 0, so this test keeps a folder
      // from being listed as its own child.
      if (e.parent != folder || id == folder) continue;
      Bytes one;
      AppendFullEntry(one, e.id, e.name, e.ext, e.kind, e.size, e.date != 0, e.date);
      // The frame is sent before the entry that would overflow it, so an entry is never split
      // between two handler calls.
      if (frame.size() + one.size() > frameSize) Deliver(frame, &bank::Bank::OnDirectoryEntries);
      frame.insert(frame.end(), one.begin(), one.end());
    }
    // Sends the last, partly filled frame; for a folder without entries the handler is not called
    // at all.
    Deliver(frame, &bank::Bank::OnDirectoryEntries);
  }

  void ServeDescription(uint32_t id) {
    auto it = entries.find(id);
    if (it == entries.end()) return;
    const std::string& text = it->second.description;
    // Text may be cut at any byte: 5000 bytes at the default size arrive as 2048, 2048 and 904. An
    // unknown id or an empty description causes no call.
    for (size_t p = 0; p < text.size(); p += frameSize) {
      Bytes chunk(text.begin() + static_cast<long>(p),
                  text.begin() + static_cast<long>(std::min(text.size(), p + frameSize)));
      Deliver(chunk, &bank::Bank::OnDescriptionText);
    }
  }

  std::map<uint32_t, ServedEntry> entries;
  std::vector<SentRequest> requests;
  std::vector<Transfer> transfers;
  std::function<int16_t(std::string_view, int)> onTransfer;
  int16_t result = receive::TransferCompleted;
  // Must not be zero, or ServeDescription would never advance, and must fit the 16-bit length that
  // Deliver passes on.
  size_t frameSize = 2048;

 private:
  void Deliver(Bytes& frame, void (bank::Bank::*handler)(const uint8_t*, uint16_t)) {
    if (frame.empty()) return;
    (bank_.*handler)(frame.data(), static_cast<uint16_t>(frame.size()));
    // Emptied so that ServeFolder can go on filling the same buffer; the handler's pointer is good
    // only during its call.
    frame.clear();
  }

  bank::Bank& bank_;
};

}  // namespace talvoret::testing
