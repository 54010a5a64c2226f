#pragma once
// The simulated service: a non-blocking state machine over one end of a
// serial line. It plays the equipment (Minitel terminal, Hayes modem or
// direct link), the service's page and login, and the server's half of the
// transfer protocol over a catalogue. It runs on any clock: in tests as a
// VirtualActor beside a MemoryLine, in talvoret-service with poll().

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_device.h"
#include "protocol/link_profile.h"
#include "service/catalogue.h"
#include "service/config.h"
#include "service/equipment.h"
#include "service/log.h"

namespace talvoret::service {

enum class Phase {
  Idle,      // no call
  Identify,  // asked the terminal's identity through the modem
  Page,      // page shown, waiting for the service code and Envoi
  Login,     // greeting sent, waiting for the login message
  Refused,   // refusal sent, waiting for the hang-up
  Sync,      // sending the protocol start until the client answers
  Transfer,  // the framed protocol
  Left,      // the client sent the leave request
};

const char* PhaseName(Phase phase);

class Service final : public platform::VirtualActor, private EquipmentHost {
 public:
  // `line` is the service's end; it must outlive the service.
  Service(ServiceConfig config, platform::SerialDevice& line);
  ~Service() override;

  void Run(int64_t nowMicros) override;
  int64_t NextWakeMicros() override;

  ServiceLog& log() { return log_; }
  const ServiceLog& log() const { return log_; }
  Phase phase() const { return phase_; }
  // The running call's counters, or the last call's once it ended.
  const CallSummary& summary() const { return summary_; }
  int callsEnded() const { return callsEnded_; }
  bool lineClosed() const { return lineClosed_; }
  const protocol::LinkProfile& profile() const { return profile_; }
  // True while frames are unacknowledged or waiting to go out.
  bool transferBusy() const;
  // Ends the running call as if the line dropped (the transport closed).
  void LineDropped(int64_t nowMicros);
  // True while output waits for the line to take it: a loop on a real line
  // waits for it to become writable.
  bool outputBlocked() const { return PendingBytes() > 0; }

 private:
  struct Frame {
    uint8_t flagsBase = 0;  // 0x20 control, 0x30 identification, 0x40|channel<<4 data
    std::string data;
    std::string what;  // for the log
    int64_t fileBytes = 0;
    int64_t payload = 0;
  };
  struct Slot {
    bool inFlight = false;
    Frame frame;
    uint64_t position = 0;   // place of the frame in the order frames entered the window
    uint64_t firstSeq = 0;   // order of the first transmission at that place
    uint64_t sentSeq = 0;    // order of the latest transmission
    uint64_t queuedEnd = 0;  // output position at the end of the latest transmission
    int blindResends = 0;    // resends answered by nothing but polls
  };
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
    bool abortAfter = false;  // file: abort impairment armed
    int64_t abortAt = -1;
    bool aborted = false;  // its abort frame is decided
  };
  // Bytes queued by one call of Queue.
  struct OutRun {
    std::string bytes;
    bool impair;
  };

  // EquipmentHost
  void SendLocal(std::string_view bytes) override { Queue(bytes, false); }
  void CallPlaced(const std::string& how) override;
  void CallEnded(const std::string& how) override;
  void ToService(uint8_t byte, int64_t now) override;
  void Note(const std::string& text) override { Log(text); }
  bool TransferRunning() const override {
    return phase_ == Phase::Transfer || phase_ == Phase::Left || phase_ == Phase::Refused;
  }

  void Log(const std::string& text);
  // False when no log line would be seen: frequent lines are not made then.
  bool Logging() const { return log_.wanted(); }
  void Queue(std::string_view bytes, bool impair);
  void ReadInput(int64_t now);
  void FlushOutput(int64_t now);
  // Writes what the line takes of pendingWrite_; false when the line dropped.
  bool WritePending(int64_t now);
  size_t PendingBytes() const { return pendingWrite_.size() - pendingOffset_; }
  void Impair(uint8_t byte, std::string& emit);
  void Timers(int64_t now);
  void ResetCall();
  void EndCall(const std::string& how);

  void SendPage();
  void SendGreeting();
  void PageByte(uint8_t b);
  void LoginLine(const std::string& line);
  void SyncByte(uint8_t b);
  void TransferLine(const std::string& line);
  void Request(const std::string& line);

  void StartStream(int kind, uint32_t size, std::vector<std::string> chunks);
  void StartFileStream(const CatalogueEntry& entry, uint64_t offset);
  void AbortStream(const std::string& why);
  void AbandonInFlight();
  bool NextFrame(Frame* frame);
  bool BuildFrame(Frame* frame);
  void FillWindow();
  void Transmit(int slot, const char* why);
  void Acknowledge(int slot);
  void GroupAcknowledge(int group);
  void Confirm(const Slot& slot);
  void ResendUnacked(const char* why, bool blind);
  void Slide();
  int inFlight() const;
  size_t FrameCapacity() const;

  ServiceConfig config_;
  platform::SerialDevice& line_;
  protocol::LinkProfile profile_;
  ServiceLog log_;
  CallSummary summary_;
  std::unique_ptr<Equipment> equipment_;
  std::mt19937_64 encodingRng_;
  std::mt19937_64 impairRng_;

  int64_t now_ = 0;
  bool started_ = false;
  bool lineClosed_ = false;
  int callsEnded_ = 0;
  Phase phase_ = Phase::Idle;
  int64_t phaseDeadline_ = INT64_MAX;
  int64_t lastInput_ = 0;
  int64_t transferStart_ = 0;
  std::string typed_;
  std::string lineBuffer_;
  std::string syncTail_;
  std::string identityAnswer_;
  int syncSent_ = 0;
  bool afterSep_ = false;

  // Output: equipment answers and service bytes, paced at the downstream rate.
  std::deque<OutRun> out_;
  size_t outHead_ = 0;        // bytes of out_.front() already released
  std::string pendingWrite_;  // accepted from the queue, not yet taken by the device
  size_t pendingOffset_ = 0;  // bytes of pendingWrite_ the device has taken
  uint64_t queuedTotal_ = 0;
  uint64_t releasedTotal_ = 0;
  int64_t headDue_ = 0;
  int64_t lineBusyUntil_ = 0;
  int64_t lastDrain_ = 0;
  uint64_t drainedAt_ = 0;  // output position when the queue last emptied
  int64_t holdUntil_ = 0;
  int burstLeft_ = 0;
  int64_t impairedSeen_ = 0;
  bool silenceDone_ = false;
  // Input, delayed at the upstream rate.
  std::deque<std::pair<int64_t, uint8_t>> in_;
  int64_t upstreamFree_ = 0;

  // Transfer protocol.
  Slot slots_[16];
  int base_ = 0;
  int next_ = 0;
  uint64_t sendSeq_ = 0;
  uint64_t nextPosition_ = 0;
  // Transmissions before the latest acknowledgement line was read: a group
  // acknowledgement, written with that line, can only cover those.
  uint64_t ackMark_ = 0;
  // The place of a frame presumed received and not yet confirmed, -1 when none.
  int64_t presumed_ = -1;
  Stream stream_;
  std::deque<Frame> pending_;  // frames decided but not yet in a slot
  std::string currentRequest_;
  int streamCount_ = 0;
  int fileStreams_ = 0;
};

}  // namespace talvoret::service
