// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory_serial.h"

#include <algorithm>
#include <cerrno>

#include "platform/system_errors.h"

namespace talvoret::platform {
namespace {

// Forwards to an end owned by its MemoryLine.
class BorrowedEnd final : public SerialDevice {
 public:
  // The pointer is borrowed: the MemoryLine must outlive every device made from it.
  explicit BorrowedEnd(SerialDevice* end) : end_(end) {}
  int Write(const uint8_t* data, size_t count) override { return end_->Write(data, count); }
  int Read(uint8_t* data, size_t capacity) override { return end_->Read(data, capacity); }
  bool HasInput() override { return end_->HasInput(); }
  bool WaitForInput(int64_t timeout) override { return end_->WaitForInput(timeout); }
  bool LineLost() const override { return end_->LineLost(); }

 private:
  SerialDevice* end_;
};

}  // namespace

// Delivers straight into the peer's inbox, so a write is never partial. The copy in written_ stays
// when the peer reads.
int MemoryLine::End::Write(const uint8_t* data, size_t count) {
  written_.append(reinterpret_cast<const char*>(data), count);
  peer_->inbox_.insert(peer_->inbox_.end(), data, data + count);
  return static_cast<int>(count);
}

// Takes the oldest bytes and never waits: with 5 queued and a capacity of 3 it returns 3 and
// leaves 2; an empty inbox gives 0.
int MemoryLine::End::Read(uint8_t* data, size_t capacity) {
  const size_t n = std::min(capacity, inbox_.size());
  std::copy_n(inbox_.begin(), n, data);
  inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<long>(n));
  return static_cast<int>(n);
}

OpenResult MemorySerialFactory::Open(const OpenRequest& request) {
  // Recorded before the lookup, so an open that fails is also seen by last() and opens().
  last_ = request;
  ++opens_;
  OpenResult result;
  auto it = ends_.find(request.device);
  if (it == ends_.end()) {
    result.status = OpenResult::Status::OpenFailed;
    result.reason = SystemErrorText(ENODEV);
    return result;
  }
  result.status = OpenResult::Status::Ok;
  // Only the wrapper belongs to the caller; destroying it leaves the end and its unread bytes for
  // the next open.
  result.device = std::make_unique<BorrowedEnd>(it->second);
  return result;
}

}  // namespace talvoret::platform
