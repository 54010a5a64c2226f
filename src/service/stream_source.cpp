// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/stream_source.h"

#include <algorithm>
#include <utility>

#include "protocol/server_side.h"
#include "protocol/wire_codes.h"
#include "service/messages.h"

namespace talvoret::service {
namespace {

// Used only in the frames' descriptions; any kind not listed reads as news.
const char* KindName(int kind) {
  return kind == protocol::StreamFile          ? "file"
         : kind == protocol::StreamDirectory   ? "directory"
         : kind == protocol::StreamDescription ? "description"
                                               : "news";
}

}  // namespace

StreamSource::StreamSource(const Catalogue* catalogue, const Impairments& impairments,
                           size_t frameCapacity, Journal& journal)
    : catalogue_(catalogue),
      impairments_(impairments),
      capacity_(frameCapacity),
      journal_(journal) {}

// The two stream counters are kept: without abortEveryTime, the abort impairment strikes the first
// file of the source's life, not of each call.
void StreamSource::Reset() {
  stream_ = Stream{};
  pending_.clear();
  sentDigest_ = SentFileDigest{};
}

// Replaces the running stream without an abort frame, but leaves pending_ alone, so frames already
// decided still go first. Channels run from 0 to 3; the fifth stream is on channel 0 again.
void StreamSource::Start(int kind, uint32_t size, std::vector<std::string> pieces) {
  stream_ = Stream{};
  stream_.active = true;
  stream_.kind = kind;
  stream_.channel = streamCount_++ % 4;
  stream_.size = size;
  stream_.chunks = std::move(pieces);
}

// The size announced is what remains: 600 for an entry of 1000 bytes from offset 400, and 0 from
// offset 1000 or beyond. The file's fields are set after Start, which clears the whole stream.
void StreamSource::StartFile(const CatalogueEntry& entry, uint64_t offset) {
  const uint32_t size = offset >= entry.size ? 0 : static_cast<uint32_t>(entry.size - offset);
  Start(protocol::StreamFile, size, {});
  stream_.file = true;
  stream_.entry = &entry;
  stream_.offset = offset;
  if (impairments_.abortFileAfterBytes >= 0 &&
      (impairments_.abortEveryTime || fileStreams_ == 0))
    stream_.abortAt = impairments_.abortFileAfterBytes;
  ++fileStreams_;
  if (digestFiles_) sentDigest_.Begin(entry, offset, capacity_);
}

// Both frames are queued here and Abort makes the stream inactive, so Build never reaches
// FilePiece, which would need an entry.
void StreamSource::StartMissing(int kind) {
  Start(kind, 1, {});
  stream_.abortAt = 0;
  stream_.file = true;
  stream_.entry = nullptr;
  // The opening frame, then at once the abort: nothing is read.
  OutgoingFrame open;
  open.flagsBase = 0x20;
  open.data = std::string(1, static_cast<char>(stream_.channel | kind)) + PackedInt(1);
  open.what = std::string("control open ") +
              (kind == protocol::StreamFile ? "file" : "directory") + " channel " +
              std::to_string(stream_.channel) + " size 1";
  pending_.push_back(std::move(open));
  stream_.opened = true;
  Abort("no such entry");
}

// The frame waits behind those already in pending_. A second call does nothing, so a stream gets
// one abort frame at most. The control byte carries the channel in its low bits: 0x32 for channel
// 2.
void StreamSource::Abort(const std::string& why) {
  if (stream_.aborted) return;
  OutgoingFrame f;
  f.flagsBase = 0x20;
  f.data = std::string(1, static_cast<char>(0x30 | stream_.channel));
  f.what = "control abort channel " + std::to_string(stream_.channel);
  stream_.active = false;
  stream_.aborted = true;
  pending_.push_back(std::move(f));
  journal_.Note("stream aborted: " + why);
}

// Unlike Abort, this sends nothing and leaves `aborted` unset, so an opened stream remains
// interruptible.
void StreamSource::Drop() {
  stream_.active = false;
  pending_.clear();
}

bool StreamSource::Next(OutgoingFrame* frame) {
  if (!pending_.empty()) {
    *frame = std::move(pending_.front());
    pending_.pop_front();
    return true;
  }
  // Reached only with pending_ empty; after an Abort, the file is therefore closed on the first
  // call that finds no frame waiting.
  const bool made = Build(frame);
  // The served file is closed with its stream's last frame.
  if (!stream_.active) stream_.reader.reset();
  return made;
}

// Stops at the announced size or at abortAt, whichever is less: with size 600, abortAt 500, 384
// bytes produced and room for 256, it reads 116. With nothing left to read it succeeds and leaves
// `out` empty. The file is opened at the first read.
bool StreamSource::FilePiece(size_t room, std::string* out) {
  Stream& st = stream_;
  uint32_t limit = st.size;
  if (st.abortAt >= 0 && static_cast<uint32_t>(st.abortAt) < limit)
    limit = static_cast<uint32_t>(st.abortAt);
  const size_t n = std::min<size_t>(room, limit - std::min(limit, st.produced));
  if (n == 0) return true;
  if (!st.reader && catalogue_ != nullptr) st.reader = catalogue_->OpenContent(*st.entry);
  if (!st.reader) {
    sentDigest_.Abandon();
    return false;
  }
  std::string buf(n, '\0');
  const int64_t got = st.reader->Read(st.offset, reinterpret_cast<uint8_t*>(buf.data()), n);
  // An end of file is a failure too, since `n` never goes past the announced size. A short read is
  // accepted: the next piece continues from the new offset.
  if (got <= 0) {
    sentDigest_.Abandon();
    return false;
  }
  buf.resize(static_cast<size_t>(got));
  st.offset += static_cast<uint64_t>(got);
  // A change costs only the digest at this point; the bytes just read are still handed over.
  if (Changed()) sentDigest_.Abandon();
  sentDigest_.Add(reinterpret_cast<const uint8_t*>(buf.data()), buf.size(),
                  st.entry != nullptr && st.offset >= st.entry->size);
  *out = std::move(buf);
  return true;
}

// Makes one frame per call: the opening with the first bytes, then data until `produced` reaches
// the size, then the close. False means there is no stream to send.
bool StreamSource::Build(OutgoingFrame* frame) {
  Stream& st = stream_;
  if (!st.active) return false;
  const char* kindName = KindName(st.kind);
  // Fills the current frame instead of queueing one as Abort does: pending_ is empty here, so the
  // abort goes out at once.
  auto abortFrame = [&](const std::string& why) {
    frame->flagsBase = 0x20;
    frame->data = std::string(1, static_cast<char>(0x30 | st.channel));
    frame->what =
        std::string("control abort ") + kindName + " channel " + std::to_string(st.channel);
    st.active = false;
    st.aborted = true;
    journal_.Note("stream aborted: " + why);
  };
  if (!st.opened) {
    st.opened = true;
    std::string head(1, static_cast<char>(st.channel | st.kind));
    head += PackedInt(st.size);
    std::string piece;
    if (st.file) {
      // The first piece shares the frame with the header, hence the smaller room. If the read
      // fails, the opening still goes out without data, and abortAt 0 makes the next call send the
      // abort.
      if (!FilePiece(capacity_ - head.size(), &piece) && st.size > 0) {
        journal_.Note((Changed() ? "file changed since the call began: " : "file unreadable: ") +
                      st.entry->FileName());
        piece.clear();
        st.abortAt = 0;
      }
    } else if (!st.chunks.empty()) {
      // Pieces are sent as given, never cut to the capacity: whoever calls Start must size them,
      // leaving room for the header in the first.
      piece = st.chunks[0];
      st.nextChunk = 1;
    }
    st.produced += static_cast<uint32_t>(piece.size());
    frame->flagsBase = 0x20;
    frame->data = head + piece;
    frame->payload = static_cast<int64_t>(piece.size());
    frame->fileBytes = st.file ? frame->payload : 0;
    frame->what = std::string("control open ") + kindName + " channel " +
                  std::to_string(st.channel) + " size " + std::to_string(st.size);
    // An empty stream ends with its opening frame; no close follows.
    if (st.size == 0) st.active = false;
    return true;
  }
  if (st.produced < st.size) {
    std::string piece;
    if (st.file) {
      // FilePiece stops exactly at abortAt, so a file of 600 bytes with abortAt 500 is aborted
      // after 500. With abortAt 600 it is sent whole and closed normally.
      if (st.abortAt >= 0 && st.produced >= static_cast<uint32_t>(st.abortAt)) {
        abortFrame("after " + std::to_string(st.produced) + " bytes of the file");
        return true;
      }
      if (!FilePiece(capacity_, &piece)) {
        abortFrame((Changed() ? "file changed while sent: " : "file unreadable: ") +
                   st.entry->FileName());
        return true;
      }
    } else if (st.nextChunk < st.chunks.size()) {
      piece = st.chunks[st.nextChunk++];
    }
    // The pieces ran out before the announced size. An empty piece would not advance `produced`,
    // and the stream would never end.
    if (piece.empty()) {
      abortFrame("stream shorter than announced");
      return true;
    }
    st.produced += static_cast<uint32_t>(piece.size());
    // Data frames carry the channel in the flags, 0x60 for channel 2; control frames carry it in
    // their first data byte.
    frame->flagsBase = static_cast<uint8_t>(0x40 | (st.channel << 4));
    frame->data = std::move(piece);
    // Measured on frame->data because `piece` has just been moved from.
    frame->payload = static_cast<int64_t>(frame->data.size());
    frame->fileBytes = st.file ? frame->payload : 0;
    frame->what = std::string("data ") + kindName + " channel " + std::to_string(st.channel);
    return true;
  }
  frame->flagsBase = 0x20;
  frame->data = std::string(1, static_cast<char>(0x20 | st.channel));
  frame->what = std::string("control close ") + kindName + " channel " + std::to_string(st.channel);
  st.active = false;
  return true;
}

}  // namespace talvoret::service
