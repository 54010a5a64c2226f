// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/line_pacer.h"

#include <algorithm>

namespace talvoret::service {

// Moves bytes between the device and the service at the call's rates, on the times its caller
// gives. Output goes from Queue into out_, is released by Flush when due, and waits in
// pendingWrite_ until the device takes it; ReadInput stamps input with a due time and NextInput
// hands it out. queuedTotal_ and releasedTotal_ are positions in one output stream, so Released
// can answer for a frame.
LinePacer::LinePacer(const LineRates& rates, LineImpairer& impairer, platform::SerialDevice& line,
                     Journal& journal)
    : rates_(rates), impairer_(impairer), line_(line), journal_(journal) {}

int64_t LinePacer::CharMicros(int bps) const {
  // Ten bits at 1200 bit/s take 10,000,000 / 1200 = 8333 microseconds. Callers test for a rate
  // above zero first, as the division needs one.
  return static_cast<int64_t>(rates_.bitsPerCharacter) * 1'000'000 / bps;
}

bool LinePacer::ReadInput(int64_t now) {
  uint8_t buffer[4096];
  for (int n = static_cast<int>(sizeof buffer); n == static_cast<int>(sizeof buffer);) {
    // A short read took all there was: the next wake-up reads the rest.
    n = line_.Read(buffer, sizeof buffer);
    if (n < 0) return false;
    for (int i = 0; i < n; ++i) {
      int64_t at = now;
      if (rates_.upstreamBps > 0) {
        // Bytes read together still arrive in turn: at 8333 microseconds each, two read at time 0
        // fall due at 8333 and 16666.
        at = std::max(upstreamFree_, now) + CharMicros(rates_.upstreamBps);
        upstreamFree_ = at;
      }
      in_.emplace_back(at, buffer[i]);
    }
  }
  return true;
}

bool LinePacer::NextInput(int64_t now, uint8_t* byte) {
  if (in_.empty() || in_.front().first > now) return false;
  *byte = in_.front().second;
  in_.pop_front();
  return true;
}

void LinePacer::Queue(std::string_view bytes, bool impair) {
  if (bytes.empty()) return;
  // Only an empty queue needs a new due time; otherwise headDue_ already belongs to the run in
  // front.
  if (out_.empty() && rates_.downstreamBps > 0)
    headDue_ = std::max(lineBusyUntil_, journal_.now) + CharMicros(rates_.downstreamBps);
  out_.push_back(OutRun{std::string(bytes), impair});
  queuedTotal_ += bytes.size();
}

bool LinePacer::WritePending() {
  while (PendingBytes() > 0) {
    const int n = line_.Write(
        reinterpret_cast<const uint8_t*>(pendingWrite_.data()) + pendingOffset_, PendingBytes());
    if (n < 0) return false;
    if (n == 0) break;
    pendingOffset_ += static_cast<size_t>(n);
  }
  if (PendingBytes() == 0) {
    pendingWrite_.clear();
    pendingOffset_ = 0;
  }
  return true;
}

bool LinePacer::Flush(int64_t now) {
  if (PendingBytes() > 0) {
    if (!WritePending()) return false;
    // The device is still full. Unreleased bytes stay in out_, where DropTransferBytes can still
    // remove them.
    if (PendingBytes() > 0) return true;
  }
  const bool paced = rates_.downstreamBps > 0;
  const int64_t charMicros = paced ? CharMicros(rates_.downstreamBps) : 0;
  const bool impairing = impairer_.active();
  while (!out_.empty() && now >= holdUntil_ && (!paced || headDue_ <= now)) {
    OutRun& run = out_.front();
    if (!paced && !(run.impair && impairing)) {
      // Nothing to do byte by byte: the rest of the run goes at once.
      const size_t n = run.bytes.size() - outHead_;
      pendingWrite_.append(run.bytes, outHead_, n);
      releasedTotal_ += n;
      journal_.summary.bytesDown += static_cast<int64_t>(n);
      out_.pop_front();
      outHead_ = 0;
      continue;
    }
    const uint8_t byte = static_cast<uint8_t>(run.bytes[outHead_]);
    const bool impair = run.impair;
    if (impair) {
      // Asked before the byte leaves out_, so that byte is kept and goes first after the silence.
      if (const std::optional<int64_t> silence = impairer_.TakeSilence()) {
        holdUntil_ = now + *silence;
        if (paced) headDue_ = holdUntil_ + charMicros;
        break;
      }
    }
    if (++outHead_ == run.bytes.size()) {
      out_.pop_front();
      outHead_ = 0;
    }
    ++releasedTotal_;
    ++journal_.summary.bytesDown;
    if (impair && impairing)
      impairer_.Impair(byte, pendingWrite_);
    else
      pendingWrite_ += static_cast<char>(byte);
    if (paced) {
      // Timed from the due time and not from now, so a late wake-up does not slow the line.
      lineBusyUntil_ = headDue_;
      headDue_ = lineBusyUntil_ + charMicros;
    }
  }
  // A flush that released nothing must not move lastDrain_.
  if (out_.empty() && releasedTotal_ != drainedAt_) {
    drainedAt_ = releasedTotal_;
    lastDrain_ = now;
  }
  return WritePending();
}

int64_t LinePacer::NextWake(int64_t now, int64_t next) const {
  if (!in_.empty()) next = std::min(next, in_.front().first);
  // A line that takes nothing more now: look again soon (a real line's loop
  // also wakes as soon as it is writable). What is queued waits behind what
  // the line holds: waking for it now would only spin.
  if (PendingBytes() > 0) return std::min(next, now + 10'000);
  if (!out_.empty()) {
    const int64_t due = rates_.downstreamBps > 0 ? headDue_ : now;
    next = std::min(next, std::max(due, holdUntil_));
  }
  return next;
}

void LinePacer::DropTransferBytes() {
  uint64_t dropped = 0;
  for (auto it = out_.begin(); it != out_.end();) {
    if (!it->impair) {
      ++it;
      continue;
    }
    // Only the front run can be partly released: with 30 of 100 bytes gone, 70 are subtracted.
    const size_t released = it == out_.begin() ? outHead_ : 0;
    dropped += it->bytes.size() - released;
    if (released > 0) outHead_ = 0;
    it = out_.erase(it);
  }
  queuedTotal_ -= dropped;  // keeps the output positions of the next call true
}

}  // namespace talvoret::service
