// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/transfer_server.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "protocol/frame_decoder.h"
#include "protocol/server_side.h"
#include "protocol/wire_codes.h"
#include "service/digest_answer.h"
#include "service/messages.h"
#include "service/text.h"

namespace talvoret::service {
namespace {

// Whole items grouped into pieces of at most `first` bytes (the first piece)
// and `limit` bytes (the others).
std::vector<std::string> Group(const std::vector<std::string>& items, size_t first, size_t limit) {
  // Items are packed in order and are not cut, so the sizes hold only for items no longer than
  // `limit`. Three items of 10 bytes with `first` 15 and `limit` 25 give pieces of 10 and 20
  // bytes: the second item would bring the first piece to 20, over 15, and from there on the cap
  // is 25.
  std::vector<std::string> pieces;
  std::string cur;
  size_t cap = first;
  for (const std::string& item : items) {
    if (!cur.empty() && cur.size() + item.size() > cap) {
      pieces.push_back(cur);
      cur.clear();
      cap = limit;
    } else if (cur.empty() && item.size() > cap && pieces.empty()) {
      // When the very first item exceeds the smaller opening cap, an empty piece takes the opening
      // place and the item starts the second piece under `limit`. The test on `pieces` confines
      // this to the opening.
      pieces.emplace_back();  // the opening frame carries nothing
      cap = limit;
    }
    cur += item;
  }
  if (!cur.empty()) pieces.push_back(cur);
  return pieces;
}

// Unlike Group, this cuts anywhere: 100 bytes with `first` 61 and `limit` 64 give 61 and 39. An
// empty text gives no pieces. `limit` must be above zero, or `pos` would stop advancing.
std::vector<std::string> Split(const std::string& text, size_t first, size_t limit) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  size_t cap = first;
  while (pos < text.size()) {
    pieces.push_back(text.substr(pos, cap));
    pos += cap;
    cap = limit;
  }
  return pieces;
}

}  // namespace

size_t FrameCapacity(const EncodingConfig& encoding, const protocol::LinkProfile& profile) {
  // A configured length of 0 means the link profile's default. Either is clamped, so a setting of
  // 10 becomes 64; the lower bound also leaves room for what the request handlers subtract for the
  // first piece of a stream.
  const size_t len =
      encoding.frameLength != 0 ? encoding.frameLength : profile.DefaultFrameLength;
  return std::clamp<size_t>(len, 64, protocol::kMaxFrameLength);
}

// Members are initialised in the order the class declares them: `capacity_` and `encoding_` must
// stay declared ahead of `streams_` and `window_`, which take them as arguments. The catalogue
// goes to the streams as a bare pointer, null when the configuration has none.
TransferServer::TransferServer(const ServiceConfig& config, const protocol::LinkProfile& profile,
                               FrameOutput& output, Journal& journal)
    : config_(config),
      journal_(journal),
      capacity_(FrameCapacity(config.encoding, profile)),
      encoding_(config.encoding, profile, config.seed),
      window_(profile, encoding_, output, journal),
      streams_(config.catalogue.get(), config.impairments, capacity_, journal) {
  // The same setting decides whether Request accepts a digest request, so digests are gathered
  // only when they can be asked for.
  streams_.DigestFilesSent(config.identity.offersDigest);
}

void TransferServer::Reset() {
  window_.Reset();
  streams_.Reset();
  // Otherwise the first request of a new call could be compared with the last one of the previous
  // call.
  currentRequest_.clear();
}

// Each kind of line but a request is dealt with here and gives false; only Request can return
// true, for a leave.
bool TransferServer::Line(const std::string& line) {
  const protocol::ClientLine parsed = protocol::ParseClientLine(line);
  CallSummary& summary = journal_.summary;
  switch (parsed.kind) {
    case protocol::ClientLineKind::Acknowledgement:
      ++summary.acks;
      window_.Acknowledge(parsed.slot);
      return false;
    case protocol::ClientLineKind::Retransmission:
      ++summary.retransmissionRequests;
      // The test spares building the text when no one wants the log; the counters in the summary
      // are kept regardless.
      if (journal_.wanted())
        journal_.Note("retransmission request " + std::to_string(parsed.slot));
      window_.RetransmissionRequest(parsed.slot);
      return false;
    case protocol::ClientLineKind::Poll:
      ++summary.polls;
      journal_.Note("poll");
      window_.ResendUnacked("poll", true);
      return false;
    case protocol::ClientLineKind::GroupAcknowledgement:
      ++summary.groupAcks;
      if (journal_.wanted()) journal_.Note("group ack " + std::to_string(parsed.slot));
      window_.GroupAcknowledge(parsed.slot);
      return false;
    case protocol::ClientLineKind::Request:
      // The whole line is handed on, not the parsed form, because Request compares it with the
      // previous request and reads its arguments itself.
      return Request(line);
    case protocol::ClientLineKind::Unknown:
      break;
  }
  journal_.Note("line ignored: " + Printable(line));
  return false;
}

void TransferServer::AbandonInFlight() {
  // The order matters: unacknowledged frames are turned into fillers first, the note is written
  // while the streams still tell whether something was running, and only then is the stream
  // dropped. The fillers are resent last, and only if there are some. Callers queue their own
  // answer after this returns, so that it is not dropped with the old one.
  const int replaced = window_.ReplaceInFlightWithFillers();
  if (streams_.active() || streams_.hasPending() || replaced > 0)
    journal_.Note("previous transfer abandoned (" + std::to_string(replaced) +
                  " unacknowledged frames become fillers)");
  streams_.Drop();
  if (replaced > 0) window_.ResendUnacked("abandoned transfer", false);
}

void TransferServer::FileDigestRequest(const std::string& line, uint32_t id, uint32_t prefix) {
  const Catalogue& cat = *config_.catalogue;
  const CatalogueEntry* e = cat.FindLive(id);
  std::optional<std::string> answer;
  const std::string* sent = nullptr;
  if (e != nullptr && (e->kind & kKindFile)) {
    // A digest kept from the bytes just sent is preferred to working one out from the catalogue.
    // It is copied into `answer` here, before AbandonInFlight and Forget below change the streams
    // it comes from.
    sent = streams_.sentDigest().AnswerFor(*e, prefix);
    answer = sent != nullptr ? std::optional<std::string>(*sent)
                             : DigestAnswerFor(cat, *e, prefix, capacity_);
  }
  // This test comes before AbandonInFlight, so a digest request that cannot be answered leaves a
  // running transfer and `currentRequest_` as they were, and queues no frame.
  if (!answer) {
    journal_.Note("request: file digest of " + std::to_string(id) + ": no such readable file");
    return;
  }
  journal_.Note("request: file digest of " + std::to_string(id) + " prefix " +
                std::to_string(prefix) + (sent != nullptr ? " (from the bytes just sent)" : ""));
  AbandonInFlight();
  streams_.Forget();
  currentRequest_ = line;
  OutgoingFrame f;
  f.flagsBase = 0x30;
  f.data = std::move(*answer);
  f.payload = static_cast<int64_t>(f.data.size());
  f.what = "file digest of " + std::to_string(id) + " (" + std::to_string(f.data.size()) +
           " bytes)";
  streams_.Push(std::move(f));
}

bool TransferServer::Request(const std::string& line) {
  // The last byte is the operation and what precedes it the arguments, so `line` must not be
  // empty.
  const uint8_t code = static_cast<uint8_t>(line.back());
  // Only bits 2 to 4 select the operation: 0x48 and 0x4B both give 0x08.
  const int op = code & 0x1C;
  const std::vector<uint32_t> values =
      protocol::ParseRequestArgument(std::string_view(line).substr(0, line.size() - 1))
          .value_or(std::vector<uint32_t>{});
  // Arguments that are absent or cannot be parsed read as 0, so a folder or file request without
  // arguments asks for id 0 since 0.
  auto value = [&](size_t i) -> uint32_t { return i < values.size() ? values[i] : 0; };
  ++journal_.summary.requests;

  // The same line while its answer is still under way resends frames instead of abandoning the
  // answer and starting it over. Once nothing is in flight or pending, the same line is served
  // afresh. Interrupt and leave are exempt, as they must act each time.
  if (op != protocol::RequestAbort && op != protocol::RequestLeave && busy() &&
      line == currentRequest_) {
    journal_.Note("request repeated: taken as a poll");
    window_.ResendUnacked("repeated request", true);
    return false;
  }
  // Past this point `cat` is non-null for every operation except interrupt and leave, which do not
  // use it.
  if (!config_.catalogue && op != protocol::RequestAbort && op != protocol::RequestLeave) {
    journal_.Note("request without a catalogue: ignored");
    return false;
  }
  const Catalogue* cat = config_.catalogue.get();
  const size_t cap = capacity_;
  switch (op) {
    case protocol::RequestIdentification: {
      journal_.Note("request: identification");
      AbandonInFlight();
      streams_.Forget();
      currentRequest_ = line;
      OutgoingFrame f;
      f.flagsBase = 0x30;
      // The leading zero byte is built by count, because a string made from the literal "\0" would
      // be empty.
      f.data = std::string(1, '\0') + IdentificationMessage(config_.identity, *cat);
      f.payload = static_cast<int64_t>(f.data.size());
      f.what = "identification " + Printable(config_.identity.bankId) + " stamp " +
               std::to_string(cat->bankStamp()) + " news stamp " +
               std::to_string(cat->newsStamp()) +
               (config_.identity.waitForEnd ? " (wait for end)" : "");
      // The identification has to fit one frame: what exceeds the capacity is cut, not carried
      // into a second frame.
      if (f.data.size() > cap) f.data.resize(cap);
      streams_.Push(std::move(f));
      // Pushed after the identification, so that the end mark follows it.
      if (config_.identity.waitForEnd) {
        OutgoingFrame end;
        end.flagsBase = 0x20;
        end.data = std::string(1, '\x10');
        end.what = "control end of transfer";
        streams_.Push(std::move(end));
      }
      return false;
    }
    case protocol::RequestNews: {
      // The unsigned argument is taken as signed: 0xFFFFFFFF becomes -1.
      const int32_t since = static_cast<int32_t>(value(0));
      const std::vector<uint32_t> ids = cat->NewsSince(since);
      journal_.Note("request: news since " + std::to_string(since) + " (" +
                    std::to_string(ids.size()) + " folders)");
      AbandonInFlight();
      currentRequest_ = line;
      // One item per id, so that Group does not split a packed id between two frames.
      std::vector<std::string> items;
      for (uint32_t id : ids) items.push_back(PackedInt(id));
      std::string all;
      for (const auto& i : items) all += i;
      const uint32_t size = static_cast<uint32_t>(all.size());
      // The first piece leaves room for one byte and the packed total: with a capacity of 64 and a
      // total that packs into 2 bytes, it holds at most 61 bytes.
      streams_.Start(protocol::StreamNews, size,
                     Group(items, cap - 1 - PackedInt(size).size(), cap));
      return false;
    }
    case protocol::RequestFolderOrFile: {
      const uint32_t id = value(0);
      const CatalogueEntry* e = cat->FindLive(id);
      // Unlike a digest request, this one abandons the previous transfer even when the id turns
      // out to be unknown.
      AbandonInFlight();
      currentRequest_ = line;
      // Id 0 is the client's root: the top folder, or the served root's entries.
      if (id == 0 || (e != nullptr && (e->kind & kKindFolder))) {
        const int32_t since = static_cast<int32_t>(value(1));
        const std::vector<DirectoryItem> items = cat->DirectorySince(id, since);
        journal_.Note("request: folder " + std::to_string(id) + " since " +
                      std::to_string(since) + " (" + std::to_string(items.size()) + " entries)");
        std::vector<std::string> bytes;
        // The total is summed before Start, since its packed length decides how much the first
        // piece can hold.
        uint32_t size = 0;
        for (const DirectoryItem& item : items) {
          bytes.push_back(DirectoryEntryBytes(item, config_.sendDates));
          size += static_cast<uint32_t>(bytes.back().size());
        }
        streams_.Start(protocol::StreamDirectory, size,
                       Group(bytes, cap - 1 - PackedInt(size).size(), cap));
        return false;
      }
      if (e != nullptr && (e->kind & kKindFile)) {
        journal_.Note("request: file " + std::to_string(id) + " (" + e->FileName() + ") from " +
                      std::to_string(value(1)));
        streams_.StartFile(*e, value(1));
        return false;
      }
      // A removed folder is answered as a folder, anything else as a file:
      // the client only sees an abort for the kind it asked for.
      const CatalogueEntry* gone = cat->Find(id);
      const int kind = gone != nullptr && (gone->kind & kKindFolder) ? protocol::StreamDirectory
                                                                     : protocol::StreamFile;
      journal_.Note("request: entry " + std::to_string(id) + (gone ? " removed" : " unknown"));
      streams_.StartMissing(kind);
      return false;
    }
    case protocol::RequestDescription: {
      const uint32_t id = value(0);
      const CatalogueEntry* e = cat->FindLive(id);
      // An unknown entry and one without a description both give an empty text: a stream of size 0
      // with no pieces is started, not a missing one.
      const std::string text =
          e != nullptr && (e->kind & kKindHasDescription) ? e->description : "";
      journal_.Note("request: description " + std::to_string(id) + " (" +
                    std::to_string(text.size()) + " bytes)");
      AbandonInFlight();
      currentRequest_ = line;
      const uint32_t size = static_cast<uint32_t>(text.size());
      streams_.Start(protocol::StreamDescription, size,
                     Split(text, cap - 1 - PackedInt(size).size(), cap));
      return false;
    }
    case protocol::RequestAbort:
      // An interrupt does not go through AbandonInFlight: the stream itself is told to abort, and
      // frames in flight are not replaced here.
      journal_.Note("request: interrupt");
      // A stream wholly sent is still running for the client until its
      // frames are acknowledged: it waits for the abort all the same.
      if (streams_.active() ||
          (streams_.interruptible() && (inFlight() > 0 || streams_.hasPending())))
        streams_.Abort("interrupt request");
      else
        journal_.Note("interrupt with no stream running");
      return false;
    case protocol::RequestLeave:
      journal_.Note("request: leave");
      return true;
    case protocol::RequestFileDigest:
      // Our own extension; switched off, the request is as unknown as to a
      // service that follows the protocol alone.
      if (config_.identity.offersDigest) {
        FileDigestRequest(line, value(0), value(1));
        return false;
      }
      [[fallthrough]];
    default:
      // Nothing is abandoned for an unknown operation; a running transfer continues.
      journal_.Note("request: unknown operation " + std::to_string(op) + " (" + Printable(line) +
                    ")");
      return false;
  }
}

}  // namespace talvoret::service
