// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stream the service is sending, frame by frame: its opening (with the
// first bytes), its data read from the catalogue's file or cut from a whole
// message, and its close or abort; ahead of it, frames already decided.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "service/catalogue.h"
#include "service/config.h"
#include "service/digest_answer.h"
#include "service/journal.h"
#include "service/outgoing_frame.h"

namespace talvoret::service {

class StreamSource final : public FrameSource {
 public:
  // `catalogue` (may be null: no file is served) must outlive the source;
  // `frameCapacity`: data bytes per frame.
  StreamSource(const Catalogue* catalogue, const Impairments& impairments, size_t frameCapacity,
               Journal& journal);

  // A new call: no stream, nothing decided.
  void Reset();
  // A stream of whole pieces; the first goes into the opening frame.
  void Start(int kind, uint32_t size, std::vector<std::string> pieces);
  // The file of `entry` from `offset`, read as its frames are made.
  void StartFile(const CatalogueEntry& entry, uint64_t offset);
  // The opening of a stream of `kind` and at once its abort: no such entry.
  void StartMissing(int kind);
  // The running stream ends with an abort frame, after what is decided.
  void Abort(const std::string& why);
  // A frame to send before anything of the stream.
  void Push(OutgoingFrame frame) { pending_.push_back(std::move(frame)); }
  // Files sent whole are digested as they go (see SentFileDigest).
  void DigestFilesSent(bool on) { digestFiles_ = on; }
  SentFileDigest& sentDigest() { return sentDigest_; }
  // No stream: what is in flight now belongs to none.
  void Forget() { stream_ = Stream{}; }
  // The stream stops here and the frames decided are dropped.
  void Drop();

  bool active() const { return stream_.active; }
  bool hasPending() const { return !pending_.empty(); }
  // The stream opened and was not aborted: an interrupt still concerns it.
  bool interruptible() const { return stream_.opened && !stream_.aborted; }

  // FrameSource
  bool Next(OutgoingFrame* frame) override;

 private:
  struct Stream {
    bool active = false;
    int kind = 0;
    int channel = 0;
    uint32_t size = 0;
    uint32_t produced = 0;
    bool opened = false;
    bool file = false;
    const CatalogueEntry* entry = nullptr;
    uint64_t offset = 0;  // file: position of the next byte
    // file: held open from the first frame to the last.
    std::shared_ptr<ContentReader> reader;
    std::vector<std::string> chunks;  // catalogue streams: whole-entry pieces
    size_t nextChunk = 0;
    int64_t abortAt = -1;  // file: abort after that many bytes
    bool aborted = false;  // its abort frame is decided
  };
  bool Build(OutgoingFrame* frame);
  // Reads up to `room` bytes of the file into `out`; false when unreadable.
  bool FilePiece(size_t room, std::string* out);
  // The file being read is no longer the one the catalogue describes.
  bool Changed() const { return stream_.reader && stream_.reader->changed(); }

  const Catalogue* catalogue_;
  const Impairments impairments_;
  const size_t capacity_;
  Journal& journal_;
  Stream stream_;
  std::deque<OutgoingFrame> pending_;  // frames decided but not yet in a slot
  bool digestFiles_ = false;
  SentFileDigest sentDigest_;
  int streamCount_ = 0;   // channels go round from one call to the next
  int fileStreams_ = 0;
};

}  // namespace talvoret::service
