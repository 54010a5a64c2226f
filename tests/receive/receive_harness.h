// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// In-process pieces around the receive loop: the client's line on a virtual
// clock, an in-memory output file, a recording catalogue, and a server that
// plays a script of frames.

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/memory_serial.h"
#include "protocol/frame_encoder.h"
#include "protocol/line.h"
#include "protocol/packed_int.h"
#include "receive/catalogue_handlers.h"
#include "receive/file_sink.h"
#include "receive/receive_loop.h"
#include "receive/transfer_stats.h"
#include "shell/settings.h"
#include "support/fake_ui.h"

namespace talvoret::receive::receive_test {

using Bytes = std::string;

// The client's end of the line; a receive waits more than 54.6 ticks.
class ClockedLine final : public protocol::Line {
 public:
  ClockedLine(platform::VirtualClock& clock, platform::MemoryLine::End& end)
      : clock_(clock), end_(end) {}
  // Waiting input is returned without moving the clock. No window is set, so the decoder has to
  // call here for each character.
  int ReceiveByte() override {
    if (!end_.HasInput()) {
      const int32_t start = clock_.TickCount();
      // The deadline is an absolute time, 55 ticks on from the current count. Waiting moves the
      // virtual clock and gives the scripted server its chance to write, so the input is looked at
      // again before a timeout is reported.
      clock_.WaitUntil(platform::TicksToMicros(start + 55), &end_);
      if (!end_.HasInput()) return -1;
    }
    uint8_t byte = 0;
    end_.Read(&byte, 1);
    return byte;
  }
  // Bytes go to the other end at once and nothing is held back; that is why FlushOutput only
  // leaves its mark in the record.
  void SendBytes(const uint8_t* data, size_t count) override {
    end_.Write(data, count);
    ++sends;
    handedOn.append(reinterpret_cast<const char*>(data), count);
  }
  int32_t TickCount() override { return clock_.TickCount(); }
  // What was sent, with a '|' each time the line was asked to hand on what
  // it holds.
  void FlushOutput() override { handedOn += '|'; }
  // Counts calls, not bytes, so a test can tell one combined send from several small ones.
  int sends = 0;
  std::string handedOn;

 private:
  platform::VirtualClock& clock_;
  platform::MemoryLine::End& end_;
};

class MemorySink final : public FileSink {
 public:
  int16_t WriteOutput(const uint8_t* data, int32_t length) override {
    ++writes;
    // The failure sticks: after one failed write the status stays 1 even if failing is cleared,
    // later data is dropped, and closing returns the same status. The write count still goes up.
    if (failing) status = 1;
    if (status == 0) bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return status;
  }
  int16_t CloseOutputFile() override {
    ++closes;
    return status;
  }
  Bytes bytes;
  bool failing = false;
  int16_t status = 0;
  int writes = 0;
  int closes = 0;
};

class RecordingCatalogue final : public CatalogueHandlers, public SessionStamps {
 public:
  void OnBankIdentification(const uint8_t* message, size_t length) override {
    identifications.emplace_back(reinterpret_cast<const char*>(message), length);
    // The message is recorded first, so the hook can find it in the list. The hook runs inside the
    // call, and may set the server stamps before the caller goes on.
    if (onIdentification) onIdentification(message, length);
  }
  void OnDirectoryEntries(const uint8_t* bytes, uint16_t length) override {
    directory.emplace_back(reinterpret_cast<const char*>(bytes), length);
  }
  void OnDescriptionText(const uint8_t* bytes, uint16_t length) override {
    description.emplace_back(reinterpret_cast<const char*>(bytes), length);
  }
  void OnNews(const uint8_t* bytes, uint16_t length) override {
    news.emplace_back(reinterpret_cast<const char*>(bytes), length);
  }
  int32_t BankStamp() const override { return bankStamp; }
  void SetBankStamp(int32_t stamp) override { bankStamp = stamp; }
  int32_t ServerNewsStamp() const override { return serverNewsStamp; }
  int32_t ServerBankStamp() const override { return serverBankStamp; }

  std::vector<Bytes> identifications, directory, description, news;
  std::function<void(const uint8_t*, size_t)> onIdentification;
  int32_t bankStamp = 0;
  int32_t serverNewsStamp = 0;
  int32_t serverBankStamp = 0;
};

// Plays its steps in order: each waits until the client has sent a text
// (after what earlier steps matched), then for a delay, then writes bytes
// and runs an action.
class ScriptedServer final : public platform::VirtualActor {
 public:
  // An empty text matches at once, so such a step waits only for its delay, counted from the
  // moment the step before it was done.
  struct Step {
    Bytes after;
    int64_t delayMicros = 0;
    Bytes send;
    std::function<void()> action;
  };

  explicit ScriptedServer(platform::MemoryLine::End& end) : end_(end) {}

  ScriptedServer& On(Bytes after, Bytes send, int64_t delayMicros = 0) {
    steps_.push_back({std::move(after), delayMicros, std::move(send), nullptr});
    return *this;
  }
  ScriptedServer& Then(std::function<void()> action, Bytes after = {}, int64_t delayMicros = 0) {
    steps_.push_back({std::move(after), delayMicros, {}, std::move(action)});
    return *this;
  }

  void Run(int64_t now) override {
    uint8_t buffer[256];
    // Everything the client has sent is drained and kept, since a text may arrive in pieces over
    // several runs.
    for (int n; (n = end_.Read(buffer, sizeof buffer)) > 0;)
      heard_.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    while (!steps_.empty()) {
      Step& step = steps_.front();
      // A negative due time means that the first step has not yet seen its text. Once it has, the
      // due time is fixed and the text is not searched for again.
      if (due_ < 0) {
        // The search starts after the last match, so one acknowledgement cannot satisfy two steps.
        // Text in between is skipped for good: if "4\r" is matched in "3\r4\r", a later step
        // cannot find that "3\r".
        const size_t at = heard_.find(step.after, cursor_);
        if (at == Bytes::npos) return;
        cursor_ = at + step.after.size();
        due_ = now + step.delayMicros;
      }
      if (now < due_) return;
      if (!step.send.empty())
        end_.Write(reinterpret_cast<const uint8_t*>(step.send.data()), step.send.size());
      // The action is moved out because removing the step destroys it. By the time it runs the
      // script is already at the next step, so it may add further steps. With no delay, several
      // steps can play in one run.
      auto action = std::move(step.action);
      steps_.pop_front();
      due_ = -1;
      if (action) action();
    }
  }
  // Before a match there is no time to wake for; only more input from the client can move the
  // script on.
  int64_t NextWakeMicros() override {
    return due_ >= 0 ? due_ : std::numeric_limits<int64_t>::max();
  }
  bool finished() const { return steps_.empty(); }

 private:
  platform::MemoryLine::End& end_;
  std::deque<Step> steps_;
  Bytes heard_;
  size_t cursor_ = 0;
  int64_t due_ = -1;
};

inline Bytes Packed(uint32_t value) {
  uint8_t buffer[protocol::kMaxPackedIntLength + 1];
  const int n = protocol::EncodePackedInt(buffer, value);
  return Bytes(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

// The argument goes first and must already be in its reversed form. The mask keeps multiples of 4
// up to 28: 24 gives 0x78. Operation 16 would give 0x70, the same character as GroupAck(0).
inline Bytes Request(int operation, const Bytes& argument = {}) {
  return argument + static_cast<char>(0x60 | (operation & 0x1C)) + '\r';
}

// Acknowledgement characters of the client, each with its CR.
inline Bytes Ack(int slot) { return Bytes{static_cast<char>(0x30 | slot), '\r'}; }
// The group must be 0 to 3, for 4 would give 0x74, which is read as a request.
inline Bytes GroupAck(int group) { return Bytes{static_cast<char>(0x70 | group), '\r'}; }
inline Bytes Retransmit(int slot) { return Bytes{static_cast<char>(0x20 | slot), '\r'}; }
inline const Bytes kPollLine = "@\r";

// Frames as a server writes them.
class FrameMaker {
 public:
  explicit FrameMaker(const protocol::LinkProfile& profile,
                      protocol::FrameEncoding encoding = protocol::FrameEncoding::Base125)
      : profile_(profile), encoding_(encoding) {}
  Bytes Frame(int flags, const Bytes& data) const {
    protocol::FrameOptions options;
    options.encoding = encoding_;
    // A short header leaves the length to the profile, so it is used only when the data has
    // exactly that length.
    options.longHeader = data.size() != profile_.DefaultFrameLength;
    return protocol::EncodeFrame(profile_, static_cast<uint8_t>(flags),
                                 reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                 options);
  }
  Bytes Data(int slot, int channel, const Bytes& data) const {
    // The slot takes the low 4 bits and the channel the two above: channel 1, slot 3 gives 0x53. A
    // channel over 3 or a slot over 15 would spill into its neighbour's bits.
    return Frame(0x40 | (channel << 4) | slot, data);
  }
  Bytes Control(int slot, const Bytes& data) const { return Frame(0x20 | slot, data); }
  Bytes Identification(int slot, const Bytes& data) const { return Frame(0x30 | slot, data); }
  // The kind shares its byte with the channel, then come the size and, if given, the first data in
  // the same frame. The parentheses in Bytes(1, ...) matter, as braces would make two characters.
  Bytes Open(int slot, int channel, int kind, uint32_t size, const Bytes& first = {}) const {
    return Control(slot, Bytes(1, static_cast<char>(kind | channel)) + Packed(size) + first);
  }
  Bytes End(int slot, int channel = 0) const {
    return Control(slot, Bytes(1, static_cast<char>(0x10 | channel)));
  }
  Bytes Close(int slot, int channel) const {
    return Control(slot, Bytes(1, static_cast<char>(0x20 | channel)));
  }
  Bytes Abort(int slot, int channel) const {
    return Control(slot, Bytes(1, static_cast<char>(0x30 | channel)));
  }

 private:
  protocol::LinkProfile profile_;
  protocol::FrameEncoding encoding_;
};

// A damaged checksum: the last character changes in its low 6 bits.
inline Bytes WithBadChecksum(Bytes frame) {
  // Flipping one bit changes the character whatever it was, and a second call restores it. The
  // frame must not be empty.
  frame.back() = static_cast<char>(frame.back() ^ 0x01);
  return frame;
}

// Everything a receive needs, wired as the program wires it.
struct ReceiveRig {
  // A FrameMaker used with this rig needs the same profile, or the two sides may disagree on the
  // length of frames with short headers.
  explicit ReceiveRig(protocol::LinkProfile linkProfile = protocol::LinkProfile::Slow7Bit())
      : profile(linkProfile),
        stats(ui, clock, settings, transfer),
        client(clock, line.client()),
        loop(client, profile, stats, sink),
        server(line.server()) {
    // The clock keeps a pointer to the server, so the destructor must take it off again before the
    // members go.
    clock.AddActor(&server);
    // One object plays both parts, so what it records and the stamps it answers with can be set
    // and read in one place.
    loop.AttachCatalogue(&catalogue, &catalogue);
  }
  ~ReceiveRig() { clock.RemoveActor(&server); }

  // What the client sent so far.
  const Bytes& Sent() { return line.client().Written(); }

  // Members are built in this order, whatever the initialiser list says. The stats, the client and
  // the loop are given members declared above them, so moving one of those below its user would
  // hand out an object not yet built.
  platform::VirtualClock clock;
  platform::MemoryLine line;
  testing::FakeUi ui;
  shell::Settings settings;
  protocol::LinkProfile profile;
  platform::TransferState transfer;
  TransferStats stats;
  ClockedLine client;
  MemorySink sink;
  RecordingCatalogue catalogue;
  ReceiveLoop loop;
  ScriptedServer server;
};

}  // namespace talvoret::receive::receive_test
