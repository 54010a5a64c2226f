// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two connected in-memory serial ends, for tests and the in-process
// simulated service. What one end writes, the other reads.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/serial_device.h"

namespace talvoret::platform {

class MemoryLine {
 public:
  class End final : public SerialDevice {
   public:
    int Write(const uint8_t* data, size_t count) override;
    int Read(uint8_t* data, size_t capacity) override;
    bool HasInput() override { return !inbox_.empty(); }
    bool WaitForInput(int64_t) override { return HasInput(); }
    // Bytes written by this end so far (for assertions).
    const std::string& Written() const { return written_; }
    void ClearWritten() { written_.clear(); }
    bool closed() const { return closed_; }
    // This end hangs up: the other one reads it as a lost line.
    void HangUp() { closed_ = true; }
    bool LineLost() const override { return peer_->closed_; }

   private:
    friend class MemoryLine;
    End* peer_ = nullptr;
    std::deque<uint8_t> inbox_;
    std::string written_;
    bool closed_ = false;
  };

  MemoryLine() {
    a_.peer_ = &b_;
    b_.peer_ = &a_;
  }
  End& client() { return a_; }
  End& server() { return b_; }

 private:
  End a_, b_;
};

// Opens named in-memory ends; the program's side of a MemoryLine is handed
// out as a non-owning device.
class MemorySerialFactory final : public SerialDeviceFactory {
 public:
  void Attach(const std::string& name, MemoryLine::End* end) { ends_[name] = end; }
  OpenResult Open(const OpenRequest& request) override;
  // The requests seen, most recent last.
  const OpenRequest& last() const { return last_; }
  int opens() const { return opens_; }

 private:
  std::map<std::string, MemoryLine::End*> ends_;
  OpenRequest last_;
  int opens_ = 0;
};

}  // namespace talvoret::platform
