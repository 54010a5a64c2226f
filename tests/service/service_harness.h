// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A simulated service on a virtual clock and a minimal scripted client on
// the other end of an in-memory line: it dials, logs in and runs transfers
// with the client's window rules, decoding frames with the protocol decoder.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/memory_serial.h"
#include "protocol/frame_decoder.h"
#include "protocol/line.h"
#include "service/service.h"

namespace talvoret::service::testing {

inline constexpr int64_t kSecond = 1'000'000;

// Reads one end of a line on a clock: bytes, lines, frames.
class ScriptClient : public protocol::Line, public protocol::FrameReporter {
 public:
  ScriptClient(platform::Clock& clock, platform::SerialDevice& device,
               protocol::LinkProfile profile)
      : clock_(clock), device_(device), profile_(profile) {}

  // protocol::Line
  int ReceiveByte() override;
  void SendBytes(const uint8_t* data, size_t count) override;
  int32_t TickCount() override { return clock_.TickCount(); }
  // protocol::FrameReporter
  void ShowFrameHeader(int, int) override {}
  int16_t ReportFrameProgress(int) override { return 0; }
  int16_t ReportFrameError(std::string_view text) override;

  void Send(std::string_view text) {
    SendBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // Reads until `text` has come (true) or `timeoutMicros` passed; everything read is kept.
  bool WaitFor(std::string_view text, int64_t timeoutMicros = 30 * kSecond);
  std::string& received() { return received_; }

  // Minitel dial, service code, login and protocol start; true when the
  // protocol started.
  bool MinitelLogin(std::string_view keyword, std::string_view account, std::string_view password,
                    std::string_view code = "MIRVO");
  std::string LoginMessage(std::string_view keyword, std::string_view account,
                           std::string_view password, std::string_view modem = "Minitel 1B") const;

  struct Outcome {
    int endCode = 0;             // 1 completed, 2 stopped, 3 aborted
    std::string bytes;           // the stream's bytes
    uint32_t size = 0;           // announced size
    int kind = -1;               // StreamKind of the stream that opened
    std::string identification;  // message of an identification frame
    std::string digestAnswer;    // a file digest answer frame, byte 0 included
    std::vector<uint8_t> slots;  // slots in the order they were accepted
  };
  // Sends the request line (nothing when empty) and runs one transfer.
  Outcome Transfer(std::string_view request, int expectedKind);

  // Frames to pretend lost: the n-th frame read (0-based, over the whole run)
  // is dropped unread.
  std::set<int> lose;
  // Frames (same count) accepted without a word: their acknowledgements are lost.
  std::set<int> muteAck;
  // After reading that frame (same count), the client sends the interrupt request.
  int interruptAfter = -1;
  // Called with each frame's count once it is read.
  std::function<void(int)> onFrame;
  std::vector<std::string> errors;
  int framesRead = 0;

 private:
  void Dispatch(Outcome& out);

  platform::Clock& clock_;
  platform::SerialDevice& device_;
  protocol::LinkProfile profile_;
  std::string received_;
  // Window, as the client keeps it.
  int length_[16] = {0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1};
  int frameKind_[16] = {};
  std::string buffer_[16];
  int next_ = 0;
  int expected_ = 0;
  int openChannel_ = -1;
  int endCode_ = 0;
  bool waitEnd_ = false;
  int errorCount_ = 0;
  uint32_t channelSize_[4] = {};
  uint32_t channelReceived_[4] = {};
  int channelState_[4] = {};
};

// A service and a scripted client on one virtual clock.
struct Rig {
  explicit Rig(ServiceConfig config);
  ~Rig();
  platform::VirtualClock clock;
  platform::MemoryLine line;
  std::unique_ptr<Service> service;
  std::unique_ptr<ScriptClient> client;
};

// The identification message's fields.
struct Identification {
  std::string bankId;
  uint32_t newsStamp = 0;
  std::string bankFile;
  uint32_t topId = 0, startId = 0;
  uint8_t flags = 0;
  uint32_t bankStamp = 0;
  bool ok = false;
};
Identification ParseIdentification(const std::string& message);

struct DirEntry {
  uint32_t id = 0;
  bool full = false;
  std::string name, ext;
  uint8_t kind = 0;
  uint32_t size = 0, date = 0;
  bool dated = false;
};
std::vector<DirEntry> ParseDirectory(const std::string& bytes);
std::vector<uint32_t> ParseNews(const std::string& bytes);
std::string Request(int op, std::initializer_list<uint32_t> values);

ServiceConfig MinitelConfigWith(std::shared_ptr<const Catalogue> catalogue);

// A generated catalogue of one file of `size` bytes, and that file.
std::shared_ptr<const Catalogue> OneGeneratedFile(uint64_t seed, uint32_t size);
const CatalogueEntry& TheFile(const Catalogue& catalogue);

}  // namespace talvoret::service::testing
