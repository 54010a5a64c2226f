#include "service/service.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include "protocol/frame_decoder.h"
#include "protocol/frame_encoder.h"
#include "protocol/packed_int.h"
#include "protocol/server_side.h"
#include "protocol/wire_codes.h"
#include "service/digest_answer.h"
#include "service/messages.h"

namespace talvoret::service {
namespace {

constexpr int64_t kNever = INT64_MAX;

std::string Printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string PackedInt(uint32_t v) {
  std::string s;
  AppendPackedInt(s, v);
  return s;
}

const char* EncodingName(protocol::FrameEncoding e) {
  switch (e) {
    case protocol::FrameEncoding::Base125:
      return "base125";
    case protocol::FrameEncoding::Literal:
      return "literal";
    case protocol::FrameEncoding::Group:
      return "group";
  }
  return "?";
}

// Whole items grouped into pieces of at most `first` bytes (the first piece)
// and `limit` bytes (the others).
std::vector<std::string> Group(const std::vector<std::string>& items, size_t first, size_t limit) {
  std::vector<std::string> pieces;
  std::string cur;
  size_t cap = first;
  for (const std::string& item : items) {
    if (!cur.empty() && cur.size() + item.size() > cap) {
      pieces.push_back(cur);
      cur.clear();
      cap = limit;
    } else if (cur.empty() && item.size() > cap && pieces.empty()) {
      pieces.emplace_back();  // the opening frame carries nothing
      cap = limit;
    }
    cur += item;
  }
  if (!cur.empty()) pieces.push_back(cur);
  return pieces;
}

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

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::Idle:
      return "idle";
    case Phase::Identify:
      return "identify";
    case Phase::Page:
      return "page";
    case Phase::Login:
      return "login";
    case Phase::Refused:
      return "refused";
    case Phase::Sync:
      return "sync";
    case Phase::Transfer:
      return "transfer";
    case Phase::Left:
      return "left";
  }
  return "?";
}

protocol::LinkProfile ProfileFor(const ServiceConfig& config) {
  if (config.profile) return *config.profile;
  switch (config.equipment) {
    case EquipmentKind::MinitelTerminal:
      return protocol::LinkProfile::Slow7Bit();
    case EquipmentKind::HayesModem:
      return config.modem.directAccess ? protocol::LinkProfile::Fast8Bit()
                                       : protocol::LinkProfile::Slow7Bit();
    case EquipmentKind::DirectLink:
      return protocol::LinkProfile::Fast8Bit();
  }
  return protocol::LinkProfile::Slow7Bit();
}

Service::Service(ServiceConfig config, platform::SerialDevice& line)
    : config_(std::move(config)),
      line_(line),
      profile_(ProfileFor(config_)),
      encodingRng_(config_.seed ^ 0x454E434F44454EULL),
      impairRng_(config_.seed ^ 0x494D50414952ULL) {
  equipment_ = MakeEquipment(config_, *this);
}

Service::~Service() = default;

void Service::Log(const std::string& text) { log_.Add(now_, text); }

// ---------------------------------------------------------------------------
// The loop

void Service::Run(int64_t now) {
  now_ = now;
  if (!started_) {
    started_ = true;
    lastInput_ = now;
    lastDrain_ = now;
    equipment_->Start(now);
  }
  ReadInput(now);
  while (!in_.empty() && in_.front().first <= now) {
    const uint8_t b = in_.front().second;
    in_.pop_front();
    ++summary_.bytesUp;
    lastInput_ = now;
    equipment_->OnByte(b, now);
  }
  equipment_->Run(now);
  Timers(now);
  if (phase_ == Phase::Transfer || phase_ == Phase::Left) FillWindow();
  FlushOutput(now);
}

int64_t Service::NextWakeMicros() {
  if (!started_) return now_;
  int64_t next = std::min(equipment_->NextWakeMicros(), phaseDeadline_);
  if (!in_.empty()) next = std::min(next, in_.front().first);
  // A line that takes nothing more now: look again soon (a real line's loop
  // also wakes as soon as it is writable).
  if (PendingBytes() > 0) next = std::min(next, now_ + 10'000);
  if (!out_.empty()) {
    const int64_t due = config_.rates.downstreamBps > 0 ? headDue_ : now_;
    next = std::min(next, std::max(due, holdUntil_));
  }
  if ((phase_ == Phase::Transfer || phase_ == Phase::Left) && inFlight() > 0 && out_.empty())
    next = std::min(next, std::max(lastInput_, lastDrain_) + config_.timings.resendAfterMicros);
  return next;
}

void Service::ReadInput(int64_t now) {
  if (lineClosed_) return;
  uint8_t buffer[4096];
  for (int n = static_cast<int>(sizeof buffer); n == static_cast<int>(sizeof buffer);) {
    // A short read took all there was: the next wake-up reads the rest.
    n = line_.Read(buffer, sizeof buffer);
    if (n < 0) {
      LineDropped(now);
      return;
    }
    for (int i = 0; i < n; ++i) {
      int64_t at = now;
      if (config_.rates.upstreamBps > 0) {
        const int64_t charMicros = static_cast<int64_t>(config_.rates.bitsPerCharacter) *
                                   1'000'000 / config_.rates.upstreamBps;
        at = std::max(upstreamFree_, now) + charMicros;
        upstreamFree_ = at;
      }
      in_.emplace_back(at, buffer[i]);
    }
  }
}

void Service::Queue(std::string_view bytes, bool impair) {
  if (bytes.empty()) return;
  if (out_.empty() && config_.rates.downstreamBps > 0) {
    const int64_t charMicros = static_cast<int64_t>(config_.rates.bitsPerCharacter) * 1'000'000 /
                               config_.rates.downstreamBps;
    headDue_ = std::max(lineBusyUntil_, now_) + charMicros;
  }
  out_.push_back(OutRun{std::string(bytes), impair});
  queuedTotal_ += bytes.size();
}

void Service::Impair(uint8_t byte, std::string& emit) {
  const Impairments& imp = config_.impairments;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int64_t index = impairedSeen_++;
  if (imp.dropRate > 0 && unit(impairRng_) < imp.dropRate) {
    ++summary_.impairedBytes;
    Log("impairment: dropped byte " + std::to_string(index));
    return;
  }
  if (imp.strayRate > 0 && unit(impairRng_) < imp.strayRate) {
    ++summary_.impairedBytes;
    Log("impairment: stray 0x04 before byte " + std::to_string(index));
    emit += '\x04';
  }
  if (imp.burstRate > 0 && burstLeft_ == 0 && unit(impairRng_) < imp.burstRate) {
    burstLeft_ = std::max(1, imp.burstLength);
    Log("impairment: burst of " + std::to_string(burstLeft_) + " bytes from byte " +
        std::to_string(index));
  }
  bool corrupt = false;
  if (burstLeft_ > 0) {
    --burstLeft_;
    corrupt = true;
  } else if (imp.corruptRate > 0 && unit(impairRng_) < imp.corruptRate) {
    corrupt = true;
    Log("impairment: corrupted byte " + std::to_string(index));
  }
  if (corrupt) {
    ++summary_.impairedBytes;
    const int bits = profile_.EightBitLink ? 8 : 7;
    byte = static_cast<uint8_t>(byte ^ (1u << (impairRng_() % bits)));
  }
  emit += static_cast<char>(byte);
}

bool Service::WritePending(int64_t now) {
  while (PendingBytes() > 0) {
    const int n = line_.Write(
        reinterpret_cast<const uint8_t*>(pendingWrite_.data()) + pendingOffset_, PendingBytes());
    if (n < 0) {
      LineDropped(now);
      return false;
    }
    if (n == 0) break;
    pendingOffset_ += static_cast<size_t>(n);
  }
  if (PendingBytes() == 0) {
    pendingWrite_.clear();
    pendingOffset_ = 0;
  }
  return true;
}

void Service::FlushOutput(int64_t now) {
  if (PendingBytes() > 0 && (!WritePending(now) || PendingBytes() > 0)) return;
  const bool paced = config_.rates.downstreamBps > 0;
  const int64_t charMicros = paced ? static_cast<int64_t>(config_.rates.bitsPerCharacter) *
                                         1'000'000 / config_.rates.downstreamBps
                                   : 0;
  const Impairments& imp = config_.impairments;
  while (!out_.empty() && now >= holdUntil_ && (!paced || headDue_ <= now)) {
    OutRun& run = out_.front();
    if (!paced && !(run.impair && imp.any())) {
      // Nothing to do byte by byte: the rest of the run goes at once.
      const size_t n = run.bytes.size() - outHead_;
      pendingWrite_.append(run.bytes, outHead_, n);
      releasedTotal_ += n;
      summary_.bytesDown += static_cast<int64_t>(n);
      out_.pop_front();
      outHead_ = 0;
      continue;
    }
    const uint8_t byte = static_cast<uint8_t>(run.bytes[outHead_]);
    const bool impair = run.impair;
    if (impair && imp.silenceAfterBytes >= 0 && !silenceDone_ &&
        impairedSeen_ >= imp.silenceAfterBytes) {
      silenceDone_ = true;
      holdUntil_ = now + imp.silenceMicros;
      if (paced) headDue_ = holdUntil_ + charMicros;
      Log("impairment: line silent for " + std::to_string(imp.silenceMicros / 1000) +
          " ms after byte " + std::to_string(impairedSeen_));
      break;
    }
    if (++outHead_ == run.bytes.size()) {
      out_.pop_front();
      outHead_ = 0;
    }
    ++releasedTotal_;
    ++summary_.bytesDown;
    if (impair && imp.any())
      Impair(byte, pendingWrite_);
    else
      pendingWrite_ += static_cast<char>(byte);
    if (paced) {
      lineBusyUntil_ = headDue_;
      headDue_ = lineBusyUntil_ + charMicros;
    }
  }
  if (out_.empty() && releasedTotal_ != drainedAt_) {
    drainedAt_ = releasedTotal_;
    lastDrain_ = now;
  }
  WritePending(now);
}

void Service::Timers(int64_t now) {
  if (now >= phaseDeadline_) {
    phaseDeadline_ = kNever;
    switch (phase_) {
      case Phase::Identify:
        Log("no terminal identity from the client");
        SendPage();
        break;
      case Phase::Page:
        if (typed_.empty()) {
          Log("nothing typed on the page");
          SendGreeting();
        } else {
          Log("service code without the Envoi key: " + Printable(typed_));
        }
        break;
      case Phase::Login:
        Log("no login message: page sent again");
        SendPage();
        break;
      case Phase::Sync:
        Queue("S@@1#", false);
        ++syncSent_;
        phaseDeadline_ = now + config_.timings.protocolStartIntervalMicros;
        break;
      default:
        break;
    }
  }
  if ((phase_ == Phase::Transfer || phase_ == Phase::Left) && inFlight() > 0 && out_.empty() &&
      PendingBytes() == 0 &&
      now >= std::max(lastInput_, lastDrain_) + config_.timings.resendAfterMicros) {
    ResendUnacked("silence", false);
    lastDrain_ = now;
  }
}

void Service::LineDropped(int64_t now) {
  now_ = now;
  if (!lineClosed_) Log("line closed");
  lineClosed_ = true;
  if (equipment_->inCall()) equipment_->DropCall();
  if (phase_ != Phase::Idle) EndCall("line closed");
}

bool Service::transferBusy() const {
  return inFlight() > 0 || stream_.active || !pending_.empty() || !out_.empty();
}

// ---------------------------------------------------------------------------
// The call, the page and the login

void Service::CallPlaced(const std::string& how) {
  ResetCall();
  summary_ = CallSummary{};
  summary_.callPlaced = true;
  Log("call placed: " + how);
  if (config_.equipment == EquipmentKind::HayesModem && !config_.modem.directAccess &&
      config_.modem.askIdentification) {
    Queue("\x1b\x39\x7b", false);
    Log("terminal identification requested");
    identityAnswer_.clear();
    phase_ = Phase::Identify;
    phaseDeadline_ = now_ + config_.timings.identificationTimeoutMicros;
    return;
  }
  SendPage();
}

void Service::CallEnded(const std::string& how) {
  Log("call ended: " + how);
  EndCall(how);
}

void Service::EndCall(const std::string&) {
  if (phase_ == Phase::Idle && !summary_.callPlaced) return;
  summary_.transferMicros = transferStart_ > 0 ? now_ - transferStart_ : 0;
  Log(summary_.ToString());
  ++callsEnded_;
  // What the service had not yet sent goes with the call.
  uint64_t dropped = 0;
  for (auto it = out_.begin(); it != out_.end();) {
    if (!it->impair) {
      ++it;
      continue;
    }
    const size_t released = it == out_.begin() ? outHead_ : 0;
    dropped += it->bytes.size() - released;
    if (released > 0) outHead_ = 0;
    it = out_.erase(it);
  }
  queuedTotal_ -= dropped;  // keeps the output positions of the next call true
  ResetCall();
  phase_ = Phase::Idle;
}

void Service::ResetCall() {
  phase_ = Phase::Idle;
  phaseDeadline_ = kNever;
  typed_.clear();
  lineBuffer_.clear();
  syncTail_.clear();
  syncSent_ = 0;
  afterSep_ = false;
  for (Slot& s : slots_) s = Slot{};
  base_ = next_ = 0;
  nextPosition_ = 0;
  ackMark_ = 0;
  presumed_ = -1;
  stream_ = Stream{};
  pending_.clear();
  currentRequest_.clear();
  transferStart_ = 0;
}

void Service::SendPage() {
  std::string page = "\x0c";
  page += config_.pageTitle;
  page += "\n\r";
  page += "Tapez le code du service puis Envoi\n\r";
  Queue(page, false);
  Log("page sent");
  typed_.clear();
  afterSep_ = false;
  phase_ = Phase::Page;
  phaseDeadline_ = now_ + config_.timings.pageSilenceMicros;
}

void Service::SendGreeting() {
  Queue("!TLV1!\r", false);
  Log("greeting sent");
  lineBuffer_.clear();
  phase_ = Phase::Login;
  phaseDeadline_ = now_ + config_.timings.loginTimeoutMicros;
}

void Service::PageByte(uint8_t b) {
  if (afterSep_) {
    afterSep_ = false;
    if (b == 0x41) {  // Envoi
      Log("service code typed: " + Printable(typed_));
      const std::string suffix = "*TLV";
      const bool tlv =
          typed_.size() >= suffix.size() &&
          EqualNoCase(std::string_view(typed_).substr(typed_.size() - suffix.size()), suffix);
      const std::string code = tlv ? typed_.substr(0, typed_.size() - suffix.size()) : typed_;
      if (!tlv) {
        Log("service code refused: no *TLV");
      } else if (!config_.serviceCode.empty() && !EqualNoCase(code, config_.serviceCode)) {
        Log("service code refused: unknown service " + Printable(code));
      } else {
        SendGreeting();
        return;
      }
      typed_.clear();
      phaseDeadline_ = kNever;
      return;
    }
    return;  // another function key
  }
  if (b == 0x13) {
    afterSep_ = true;
    return;
  }
  if (typed_.size() < 100) typed_ += static_cast<char>(b);
  phaseDeadline_ = now_ + config_.timings.pageSilenceMicros;
}

void Service::ToService(uint8_t b, int64_t now) {
  now_ = now;
  switch (phase_) {
    case Phase::Idle:
    case Phase::Refused:
      return;
    case Phase::Identify:
      if (b == 0x01) {
        identityAnswer_ = "\x01";
      } else if (!identityAnswer_.empty() && b == 0x04) {
        Log("terminal identity from the client: " + Printable(identityAnswer_.substr(1)));
        identityAnswer_.clear();
        SendPage();
      } else if (!identityAnswer_.empty() && identityAnswer_.size() < 8) {
        identityAnswer_ += static_cast<char>(b);
      }
      return;
    case Phase::Page:
      PageByte(b);
      return;
    case Phase::Login:
      if (b == '\r') {
        const std::string line = lineBuffer_;
        lineBuffer_.clear();
        LoginLine(line);
      } else if (lineBuffer_.size() < 1000) {
        lineBuffer_ += static_cast<char>(b);
      }
      return;
    case Phase::Sync:
      if (b == 0x04) return;  // keep-alive
      syncTail_ += static_cast<char>(b);
      if (syncTail_.size() > 6) syncTail_.erase(0, syncTail_.size() - 6);
      if (syncTail_ == "\x0eMC12\r") {
        Log("protocol start answered after " + std::to_string(syncSent_) + " protocol start(s)");
        phase_ = Phase::Transfer;
        phaseDeadline_ = kNever;
        transferStart_ = std::max<int64_t>(now, 1);
        lineBuffer_.clear();
      }
      return;
    case Phase::Transfer:
    case Phase::Left:
      if (b == '\r') {
        const std::string line = lineBuffer_;
        lineBuffer_.clear();
        if (!line.empty()) TransferLine(line);
      } else if (b == '\n' || b == 0x04) {
        // line noise of no meaning here
      } else if (lineBuffer_.size() < 64) {
        lineBuffer_ += static_cast<char>(b);
      }
      return;
  }
}

void Service::LoginLine(const std::string& line) {
  if (line.empty()) return;
  if (line.rfind("!TLV2!", 0) != 0) {
    Log("line ignored before the login: " + Printable(line.substr(0, 40)));
    return;
  }
  std::vector<std::string> parts;
  std::string cur;
  for (char c : line.substr(6)) {
    if (c == '!') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  auto refuse = [&](const std::string& why, const std::string& text) {
    Log("login refused: " + why);
    Queue("!TLV-ERR!\r" + text + "\r", false);
    phase_ = Phase::Refused;
    phaseDeadline_ = kNever;
  };
  if (parts.size() < 7) {
    Log("login message malformed (" + std::to_string(parts.size()) + " fields)");
    refuse("malformed login message", config_.refusalText);
    return;
  }
  const size_t n = parts.size();
  const std::string& keyword = parts[0];
  const std::string& account = parts[1];
  const std::string& password = parts[2];
  const std::string& modem = parts[3];
  std::string init;
  for (size_t i = 4; i + 2 < n; ++i) init += (i > 4 ? "!" : "") + parts[i];
  Log("login: keyword=" + Printable(keyword) + " account=" + Printable(account) +
      " password=*** modem=" + Printable(modem) + " init=" + Printable(init) +
      " machine=" + Printable(parts[n - 2]) + " system=" + Printable(parts[n - 1]));
  bool keywordKnown = false;
  const Account* match = nullptr;
  for (const Account& a : config_.accounts) {
    if (!EqualNoCase(a.keyword, keyword)) continue;
    keywordKnown = true;
    if (a.account == account && a.password == password) match = &a;
  }
  if (!keywordKnown) {
    refuse("unknown keyword", config_.unknownKeywordText);
    return;
  }
  if (match == nullptr) {
    refuse("account or password", config_.refusalText);
    return;
  }
  Queue("!TLV-OK!\r", false);
  Log("login accepted: account " + Printable(account));
  summary_.loggedIn = true;
  summary_.account = account;
  phase_ = Phase::Sync;
  syncTail_.clear();
  Queue("S@@1#", false);
  syncSent_ = 1;
  phaseDeadline_ = now_ + config_.timings.protocolStartIntervalMicros;
}

// ---------------------------------------------------------------------------
// The transfer protocol

int Service::inFlight() const {
  int n = 0;
  for (const Slot& s : slots_) n += s.inFlight ? 1 : 0;
  return n;
}

size_t Service::FrameCapacity() const {
  size_t len = config_.encoding.frameLength != 0 ? config_.encoding.frameLength
                                                 : profile_.DefaultFrameLength;
  return std::clamp<size_t>(len, 64, protocol::kMaxFrameLength);
}

void Service::TransferLine(const std::string& line) {
  const protocol::ClientLine parsed = protocol::ParseClientLine(line);
  switch (parsed.kind) {
    case protocol::ClientLineKind::Acknowledgement:
      ++summary_.acks;
      ackMark_ = sendSeq_;
      Acknowledge(parsed.slot);
      return;
    case protocol::ClientLineKind::Retransmission: {
      const int s = parsed.slot;
      ++summary_.retransmissionRequests;
      if (Logging()) Log("retransmission request " + std::to_string(s));
      Slot& slot = slots_[s];
      // A frame acknowledged but still inside the window may be asked
      // again: the client found its copy suspect.
      const bool inWindow = (s - base_ + 16) % 16 < (next_ - base_ + 16) % 16;
      if (slot.inFlight || (inWindow && slot.firstSeq > 0)) {
        slot.blindResends = 0;
        if (releasedTotal_ >= slot.queuedEnd) Transmit(s, "retransmission request");
      }
      return;
    }
    case protocol::ClientLineKind::Poll:
      ++summary_.polls;
      Log("poll");
      ResendUnacked("poll", true);
      return;
    case protocol::ClientLineKind::GroupAcknowledgement: {
      const int g = parsed.slot;
      ++summary_.groupAcks;
      if (Logging()) Log("group ack " + std::to_string(g));
      GroupAcknowledge(g);
      return;
    }
    case protocol::ClientLineKind::Request:
      Request(line);
      return;
    case protocol::ClientLineKind::Unknown:
      break;
  }
  Log("line ignored: " + Printable(line));
}

void Service::Acknowledge(int s) {
  Slot& slot = slots_[s];
  if (!slot.inFlight) {
    if (Logging()) Log("ack " + std::to_string(s) + " (nothing awaited)");
    if (presumed_ >= 0 && slot.position == static_cast<uint64_t>(presumed_)) Confirm(slot);
    return;
  }
  if (Logging()) Log("ack " + std::to_string(s));
  slot.inFlight = false;
  Confirm(slot);
  const uint64_t seq = slot.sentSeq;
  // The client acknowledges in arrival order: a frame sent before this one
  // and still unacknowledged was lost on the way.
  for (int i = 0; i < 16; ++i) {
    Slot& other = slots_[i];
    if (other.inFlight && other.sentSeq < seq && releasedTotal_ >= other.queuedEnd)
      Transmit(i, "overtaken");
  }
  Slide();
}

// The client writes a group acknowledgement with the acknowledgement of the
// frame that completed the group, and reads it as "no slot of the group is
// awaited", which also holds for slots outside its window. Frames first sent
// after that acknowledgement was read went out after the group
// acknowledgement was written: whatever it says of their slots is about
// earlier frames.
void Service::GroupAcknowledge(int g) {
  for (int s = 4 * g; s < 4 * g + 4; ++s) {
    Slot& slot = slots_[s];
    if (!slot.inFlight || slot.firstSeq == 0) continue;
    if (slot.firstSeq > ackMark_) {
      Log("group ack " + std::to_string(g) + " predates slot " + std::to_string(s));
      continue;
    }
    slot.inFlight = false;
    Confirm(slot);
  }
  Slide();
}

// A frame accepted 8 places after a presumed one was accepted inside the
// client's window, which had therefore moved past the presumed frame.
void Service::Confirm(const Slot& slot) {
  if (presumed_ < 0) return;
  const auto presumed = static_cast<uint64_t>(presumed_);
  if (slot.position != presumed && slot.position < presumed + 8) return;
  Log("presumed frame confirmed");
  presumed_ = -1;
}

void Service::Slide() {
  while (base_ != next_ && !slots_[base_].inFlight) base_ = (base_ + 1) % 16;
}

void Service::ResendUnacked(const char* why, bool blind) {
  bool any = false;
  for (int k = 0; k < 16; ++k) {
    const int s = (base_ + k) % 16;
    if (s == next_ && k > 0) break;
    Slot& slot = slots_[s];
    if (!slot.inFlight) continue;
    any = true;
    if (releasedTotal_ < slot.queuedEnd) continue;  // still on its way
    if (blind && ++slot.blindResends > 8 && presumed_ < 0) {
      // The client drops frames it already holds without a word: after that
      // many silent resends, take the frame as received, one at a time and
      // never so far that its slot number is used again before the client
      // confirms it (FillWindow): a wrong guess then stalls the transfer
      // instead of filing a later frame in the slot the client awaits.
      Log("slot " + std::to_string(s) + " presumed received");
      slot.inFlight = false;
      presumed_ = static_cast<int64_t>(slot.position);
      continue;
    }
    Transmit(s, why);
  }
  if (!any && std::string_view(why) == "poll") Log("poll with nothing in flight");
  Slide();
}

void Service::Transmit(int s, const char* why) {
  Slot& slot = slots_[s];
  protocol::FrameOptions options;
  switch (config_.encoding.choice) {
    case EncodingChoice::Base125:
      options.encoding = protocol::FrameEncoding::Base125;
      break;
    case EncodingChoice::Literal:
      options.encoding = protocol::FrameEncoding::Literal;
      break;
    case EncodingChoice::Group:
      options.encoding = protocol::FrameEncoding::Group;
      break;
    case EncodingChoice::Mix:
      options.encoding = static_cast<protocol::FrameEncoding>(encodingRng_() % 3);
      break;
  }
  const bool full = slot.frame.data.size() == profile_.DefaultFrameLength;
  bool shortHeader = full && config_.encoding.shortHeaderWhenFull;
  if (full && config_.encoding.choice == EncodingChoice::Mix)
    shortHeader = (encodingRng_() & 1) != 0;
  options.longHeader = !shortHeader;
  const uint8_t flags = static_cast<uint8_t>(slot.frame.flagsBase | s);
  const std::string chars = protocol::EncodeFrame(
      profile_, flags, reinterpret_cast<const uint8_t*>(slot.frame.data.data()),
      slot.frame.data.size(), options);
  Queue(chars, true);
  slot.sentSeq = ++sendSeq_;
  slot.queuedEnd = queuedTotal_;
  ++summary_.framesSent;
  ++summary_.encodings[EncodingName(options.encoding)];
  const bool fresh = std::string_view(why) == "new";
  if (!fresh) ++summary_.retransmissions;
  if (Logging())
    Log(std::string(fresh ? "frame sent" : "frame resent (") + (fresh ? "" : why) +
        (fresh ? "" : ")") + ": slot " + std::to_string(s) + " " + slot.frame.what + ", " +
        std::to_string(slot.frame.data.size()) + " bytes, " + EncodingName(options.encoding) +
        ", " + (shortHeader ? "short" : "long") + " header, " + std::to_string(chars.size()) +
        " characters");
}

void Service::FillWindow() {
  while ((next_ - base_ + 16) % 16 < 8) {
    if (presumed_ >= 0 && nextPosition_ >= static_cast<uint64_t>(presumed_) + 16) break;
    Frame frame;
    if (!pending_.empty()) {
      frame = std::move(pending_.front());
      pending_.pop_front();
    } else if (!NextFrame(&frame)) {
      break;
    }
    const int s = next_;
    next_ = (next_ + 1) % 16;
    slots_[s] = Slot{};
    slots_[s].inFlight = true;
    summary_.fileBytes += frame.fileBytes;
    summary_.payloadBytes += frame.payload;
    slots_[s].frame = std::move(frame);
    slots_[s].position = nextPosition_++;
    Transmit(s, "new");
    slots_[s].firstSeq = slots_[s].sentSeq;
  }
}

void Service::StartStream(int kind, uint32_t size, std::vector<std::string> chunks) {
  stream_ = Stream{};
  stream_.active = true;
  stream_.kind = kind;
  stream_.channel = streamCount_++ % 4;
  stream_.size = size;
  stream_.chunks = std::move(chunks);
}

void Service::StartFileStream(const CatalogueEntry& entry, uint64_t offset) {
  const uint32_t size = offset >= entry.size ? 0 : static_cast<uint32_t>(entry.size - offset);
  StartStream(protocol::StreamFile, size, {});
  stream_.file = true;
  stream_.entry = &entry;
  stream_.offset = offset;
  const Impairments& imp = config_.impairments;
  if (imp.abortFileAfterBytes >= 0 && (imp.abortEveryTime || fileStreams_ == 0))
    stream_.abortAt = imp.abortFileAfterBytes;
  ++fileStreams_;
}

bool Service::NextFrame(Frame* frame) {
  const bool made = BuildFrame(frame);
  // The served file is closed with its stream's last frame.
  if (!stream_.active) stream_.reader.reset();
  return made;
}

bool Service::BuildFrame(Frame* frame) {
  Stream& st = stream_;
  if (!st.active) return false;
  const char* kindName = st.kind == protocol::StreamFile          ? "file"
                         : st.kind == protocol::StreamDirectory   ? "directory"
                         : st.kind == protocol::StreamDescription ? "description"
                                                                  : "news";
  const size_t cap = FrameCapacity();
  auto filePiece = [&](size_t room, std::string* out) -> bool {
    uint32_t limit = st.size;
    if (st.abortAt >= 0 && static_cast<uint32_t>(st.abortAt) < limit)
      limit = static_cast<uint32_t>(st.abortAt);
    const size_t n = std::min<size_t>(room, limit - std::min(limit, st.produced));
    if (n == 0) return true;
    if (!st.reader) st.reader = config_.catalogue->OpenContent(*st.entry);
    if (!st.reader) return false;
    std::string buf(n, '\0');
    const int64_t got = st.reader->Read(st.offset, reinterpret_cast<uint8_t*>(buf.data()), n);
    if (got <= 0) return false;
    buf.resize(static_cast<size_t>(got));
    st.offset += static_cast<uint64_t>(got);
    *out = std::move(buf);
    return true;
  };
  auto abortFrame = [&](const std::string& why) {
    frame->flagsBase = 0x20;
    frame->data = std::string(1, static_cast<char>(0x30 | st.channel));
    frame->what =
        std::string("control abort ") + kindName + " channel " + std::to_string(st.channel);
    st.active = false;
    st.aborted = true;
    Log("stream aborted: " + why);
  };
  if (!st.opened) {
    st.opened = true;
    std::string head(1, static_cast<char>(st.channel | st.kind));
    head += PackedInt(st.size);
    std::string piece;
    if (st.file) {
      if (!filePiece(cap - head.size(), &piece) && st.size > 0) {
        Log("file unreadable: " + st.entry->FileName());
        piece.clear();
        st.abortAt = 0;
      }
    } else if (!st.chunks.empty()) {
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
    if (st.size == 0) st.active = false;
    return true;
  }
  if (st.produced < st.size) {
    std::string piece;
    if (st.file) {
      if (st.abortAt >= 0 && st.produced >= static_cast<uint32_t>(st.abortAt)) {
        abortFrame("after " + std::to_string(st.produced) + " bytes of the file");
        return true;
      }
      if (!filePiece(cap, &piece)) {
        abortFrame("file unreadable: " + st.entry->FileName());
        return true;
      }
    } else if (st.nextChunk < st.chunks.size()) {
      piece = st.chunks[st.nextChunk++];
    }
    if (piece.empty()) {
      abortFrame("stream shorter than announced");
      return true;
    }
    st.produced += static_cast<uint32_t>(piece.size());
    frame->flagsBase = static_cast<uint8_t>(0x40 | (st.channel << 4));
    frame->data = std::move(piece);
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

void Service::AbortStream(const std::string& why) {
  if (stream_.aborted) return;
  Frame f;
  f.flagsBase = 0x20;
  f.data = std::string(1, static_cast<char>(0x30 | stream_.channel));
  f.what = "control abort channel " + std::to_string(stream_.channel);
  stream_.active = false;
  stream_.aborted = true;
  pending_.push_back(std::move(f));
  Log("stream aborted: " + why);
}

void Service::AbandonInFlight() {
  int replaced = 0;
  for (int s = 0; s < 16; ++s) {
    Slot& slot = slots_[s];
    if (!slot.inFlight) continue;
    // The slot must still be filled for the client's window to move; what it
    // carries now lands on an idle channel and is dropped there.
    slot.frame = Frame{};
    slot.frame.flagsBase = 0x40 | (3 << 4);
    slot.frame.data = std::string(1, '\0');
    slot.frame.what = "filler";
    slot.blindResends = 0;
    ++replaced;
  }
  if (stream_.active || !pending_.empty() || replaced > 0)
    Log("previous transfer abandoned (" + std::to_string(replaced) +
        " unacknowledged frames become fillers)");
  stream_.active = false;
  pending_.clear();
  if (replaced > 0) ResendUnacked("abandoned transfer", false);
}

void Service::Request(const std::string& line) {
  const uint8_t code = static_cast<uint8_t>(line.back());
  const int op = code & 0x1C;
  const std::vector<uint32_t> values =
      protocol::ParseRequestArgument(std::string_view(line).substr(0, line.size() - 1))
          .value_or(std::vector<uint32_t>{});
  auto value = [&](size_t i) -> uint32_t { return i < values.size() ? values[i] : 0; };
  ++summary_.requests;

  const bool busy = stream_.active || inFlight() > 0 || !pending_.empty();
  if (op != protocol::RequestAbort && op != protocol::RequestLeave && busy &&
      line == currentRequest_) {
    Log("request repeated: taken as a poll");
    ResendUnacked("repeated request", true);
    return;
  }
  if (!config_.catalogue && op != protocol::RequestAbort && op != protocol::RequestLeave) {
    Log("request without a catalogue: ignored");
    return;
  }
  const Catalogue* cat = config_.catalogue.get();
  const size_t cap = FrameCapacity();
  switch (op) {
    case protocol::RequestIdentification: {
      Log("request: identification");
      AbandonInFlight();
      stream_ = Stream{};  // what is in flight now is no stream
      currentRequest_ = line;
      Frame f;
      f.flagsBase = 0x30;
      f.data = std::string(1, '\0') + IdentificationMessage(config_.identity, *cat);
      f.payload = static_cast<int64_t>(f.data.size());
      f.what = "identification " + Printable(config_.identity.bankId) + " stamp " +
               std::to_string(cat->bankStamp()) + " news stamp " +
               std::to_string(cat->newsStamp()) +
               (config_.identity.waitForEnd ? " (wait for end)" : "");
      if (f.data.size() > cap) f.data.resize(cap);
      pending_.push_back(std::move(f));
      if (config_.identity.waitForEnd) {
        Frame end;
        end.flagsBase = 0x20;
        end.data = std::string(1, '\x10');
        end.what = "control end of transfer";
        pending_.push_back(std::move(end));
      }
      return;
    }
    case protocol::RequestNews: {
      const int32_t since = static_cast<int32_t>(value(0));
      const std::vector<uint32_t> ids = cat->NewsSince(since);
      Log("request: news since " + std::to_string(since) + " (" + std::to_string(ids.size()) +
          " folders)");
      AbandonInFlight();
      currentRequest_ = line;
      std::vector<std::string> items;
      for (uint32_t id : ids) items.push_back(PackedInt(id));
      std::string all;
      for (const auto& i : items) all += i;
      const uint32_t size = static_cast<uint32_t>(all.size());
      StartStream(protocol::StreamNews, size, Group(items, cap - 1 - PackedInt(size).size(), cap));
      return;
    }
    case protocol::RequestFolderOrFile: {
      const uint32_t id = value(0);
      const CatalogueEntry* e = cat->FindLive(id);
      AbandonInFlight();
      currentRequest_ = line;
      // Id 0 is the client's root: the top folder, or the served root's entries.
      if (id == 0 || (e != nullptr && (e->kind & kKindFolder))) {
        const int32_t since = static_cast<int32_t>(value(1));
        const std::vector<DirectoryItem> items = cat->DirectorySince(id, since);
        Log("request: folder " + std::to_string(id) + " since " + std::to_string(since) + " (" +
            std::to_string(items.size()) + " entries)");
        std::vector<std::string> bytes;
        uint32_t size = 0;
        for (const DirectoryItem& item : items) {
          bytes.push_back(DirectoryEntryBytes(item, config_.sendDates));
          size += static_cast<uint32_t>(bytes.back().size());
        }
        StartStream(protocol::StreamDirectory, size,
                    Group(bytes, cap - 1 - PackedInt(size).size(), cap));
        return;
      }
      if (e != nullptr && (e->kind & kKindFile)) {
        Log("request: file " + std::to_string(id) + " (" + e->FileName() + ") from " +
            std::to_string(value(1)));
        StartFileStream(*e, value(1));
        return;
      }
      // A removed folder is answered as a folder, anything else as a file:
      // the client only sees an abort for the kind it asked for.
      const CatalogueEntry* gone = cat->Find(id);
      const int kind = gone != nullptr && (gone->kind & kKindFolder) ? protocol::StreamDirectory
                                                                     : protocol::StreamFile;
      Log("request: entry " + std::to_string(id) + (gone ? " removed" : " unknown"));
      StartStream(kind, 1, {});
      stream_.opened = false;
      stream_.abortAt = 0;
      stream_.file = true;
      stream_.entry = nullptr;
      // The opening frame, then at once the abort: nothing is read.
      {
        Frame open;
        open.flagsBase = 0x20;
        open.data = std::string(1, static_cast<char>(stream_.channel | kind)) + PackedInt(1);
        open.what = std::string("control open ") +
                    (kind == protocol::StreamFile ? "file" : "directory") + " channel " +
                    std::to_string(stream_.channel) + " size 1";
        pending_.push_back(std::move(open));
        stream_.opened = true;
        AbortStream("no such entry");
      }
      return;
    }
    case protocol::RequestDescription: {
      const uint32_t id = value(0);
      const CatalogueEntry* e = cat->FindLive(id);
      const std::string text =
          e != nullptr && (e->kind & kKindHasDescription) ? e->description : "";
      Log("request: description " + std::to_string(id) + " (" + std::to_string(text.size()) +
          " bytes)");
      AbandonInFlight();
      currentRequest_ = line;
      const uint32_t size = static_cast<uint32_t>(text.size());
      StartStream(protocol::StreamDescription, size,
                  Split(text, cap - 1 - PackedInt(size).size(), cap));
      return;
    }
    case protocol::RequestAbort:
      Log("request: interrupt");
      // A stream wholly sent is still running for the client until its
      // frames are acknowledged: it waits for the abort all the same.
      if (stream_.active ||
          (stream_.opened && !stream_.aborted && (inFlight() > 0 || !pending_.empty())))
        AbortStream("interrupt request");
      else
        Log("interrupt with no stream running");
      return;
    case protocol::RequestLeave:
      Log("request: leave");
      phase_ = Phase::Left;
      return;
    case protocol::RequestFileDigest: {
      // Our own extension; switched off, the request is unknown as to a
      // service that follows the protocol alone.
      if (!config_.identity.offersDigest) break;
      const uint32_t id = value(0);
      const CatalogueEntry* e = cat->FindLive(id);
      std::optional<std::string> answer;
      if (e != nullptr && (e->kind & kKindFile)) answer = DigestAnswerFor(*cat, *e, value(1), cap);
      if (!answer) {
        Log("request: file digest of " + std::to_string(id) + ": no such readable file");
        return;
      }
      Log("request: file digest of " + std::to_string(id) + " prefix " + std::to_string(value(1)));
      AbandonInFlight();
      stream_ = Stream{};
      currentRequest_ = line;
      Frame f;
      f.flagsBase = 0x30;
      f.data = std::move(*answer);
      f.payload = static_cast<int64_t>(f.data.size());
      f.what = "file digest of " + std::to_string(id) + " (" + std::to_string(f.data.size()) +
               " bytes)";
      pending_.push_back(std::move(f));
      return;
    }
    default:
      break;
  }
  Log("request: unknown operation " + std::to_string(op) + " (" + Printable(line) + ")");
}

}  // namespace talvoret::service
