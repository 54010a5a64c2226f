// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/serial_port.h"

#include <algorithm>
#include <cstdio>

namespace talvoret::link {
namespace {

constexpr int16_t kPacingMilliseconds = 135;
constexpr double kReceiveTimeoutTicks = 3 * platform::kTicksPerSecond;  // 54.6
constexpr uint16_t kPumpEvery = 500;  // pump when the count before a call is above this
// The platform's output queue: no more is held back than one write can take.
constexpr size_t kOutputQueueSize = 4096;

platform::Message PortMessage(const char* text, const std::string& device,
                              const std::string& reason) {
  platform::Message message;
  message.text = text;
  // The system's own words follow the device they are about.
  if (!device.empty()) message.text += "\nPériphérique " + device;
  if (!reason.empty()) message.text += (device.empty() ? "\n" : ": ") + reason;
  message.icon = platform::Icon::Exclamation;
  message.owner = platform::Owner::None;
  return message;
}

std::string PortName(int port) {
  char name[16];
  std::snprintf(name, sizeof name, "COM%d", port);
  return name;
}

}  // namespace

SerialPort::SerialPort(platform::SerialDeviceFactory& devices, platform::Clock& clock,
                       platform::UserInteraction& ui, const shell::Settings& settings)
    : devices_(devices), clock_(clock), ui_(ui), settings_(settings) {}

SerialPort::~SerialPort() { ClosePort(); }

std::string SerialPort::DeviceForPort(int port) const {
  if (!settings_.DeviceOverride.empty()) return settings_.DeviceOverride;
  if (auto it = settings_.PortDevices.find(port); it != settings_.PortDevices.end()) {
    return it->second;
  }
  if (port >= 1 && port <= 4) return "/dev/ttyS" + std::to_string(port - 1);
  if (port >= 5 && port <= 8) return "/dev/ttyUSB" + std::to_string(port - 5);
  if (port == 9) return "/dev/ttyACM0";
  if (port == 0) return "/dev/ttyACM1";
  return {};
}

int16_t SerialPort::OpenPort(int16_t port, int32_t speed, bool sevenBitEven) {
  // One port at a time: a new open replaces the old one.
  ClosePort();
  platform::OpenRequest request;
  request.device = DeviceForPort(port);
  request.speed = speed;
  request.framing =
      sevenBitEven ? platform::Framing::SevenEvenOne : platform::Framing::EightNoneOne;
  request.inputQueue = speed > 19200 ? 30000 : 10000;
  request.outputQueue = kOutputQueueSize;
  platform::OpenResult result = devices_.Open(request);
  if (result.status != platform::OpenResult::Status::Ok || !result.device) {
    const bool configuration = result.status == platform::OpenResult::Status::ConfigurationFailed;
    ui_.ShowMessage(PortMessage(configuration ? "Erreur de configuration du port série"
                                              : "Impossible d'ouvrir le port série",
                                request.device, result.reason));
    return -1;
  }
  device_ = std::move(result.device);
  paced_ = sevenBitEven;
  speed_ = speed;
  lineFreeAtMicros_ = 0;
  SettleWindow();
  readPosition_ = fillCount_ = 0;
  return 0;
}

int SerialPort::ClosePort() {
  FlushOutput();
  SettleWindow();
  readPosition_ = fillCount_ = 0;
  if (!device_) return -1;
  device_.reset();
  return 0;
}

bool SerialPort::IsOpen() const { return device_ != nullptr; }

bool SerialPort::LineLost() { return device_ != nullptr && device_->LineLost(); }

int SerialPort::WriteRaw(const uint8_t* data, uint16_t count) {
  FlushOutput();
  if (!device_) return -1;
  const int written = device_->Write(data, count);
  NoteWritten(written);
  return written;
}

void SerialPort::NoteWritten(int count) {
  if (count <= 0 || speed_ <= 0) return;
  // A start bit, seven or eight data bits with parity or not, a stop bit.
  constexpr int64_t kBitsPerCharacter = 10;
  const int64_t micros = count * kBitsPerCharacter * 1'000'000 / speed_;
  lineFreeAtMicros_ = std::max(lineFreeAtMicros_, clock_.NowMicros()) + micros;
}

void SerialPort::DrainOutput() {
  FlushOutput();
  if (!device_ || lineFreeAtMicros_ == 0) return;
  int64_t lineFree = lineFreeAtMicros_;
  const int queued = device_->OutputQueued();
  if (queued >= 0 && speed_ > 0) {
    // The host knows what is still waiting to leave. The sum of every
    // write's time overstates it on a line faster than its nominal speed (a
    // pseudo-terminal, a TCP bridge): a long transfer's acknowledgements
    // would hold the hang-up for many seconds.
    constexpr int64_t kBitsPerCharacter = 10;
    lineFree = std::min(lineFree, clock_.NowMicros() + queued * kBitsPerCharacter * 1'000'000 / speed_);
  }
  // Past the last character's time, the far end's modem or terminal still
  // needs a moment to pass it on. A program at the other end of a
  // pseudo-terminal already holds it.
  constexpr int64_t kFarEndMicros = 150'000;
  const int64_t until = lineFree + (device_->DeliversAtOnce() ? 0 : kFarEndMicros);
  while (clock_.NowMicros() < until) {
    PumpMessages();
    clock_.WaitNextTick(nullptr);
  }
}

void SerialPort::FlushOutput() {
  if (heldOutput_.empty()) return;
  // Like WriteRaw, one write that is not retried.
  if (device_) {
    NoteWritten(device_->Write(reinterpret_cast<const uint8_t*>(heldOutput_.data()),
                               heldOutput_.size()));
  }
  heldOutput_.clear();
}

bool SerialPort::InputBuffered() const { return readPosition_ + WindowTaken() < fillCount_; }

void SerialPort::Send(const uint8_t* data, size_t count) {
  // Sends made while input is buffered wait and go out together (the
  // receive loop hands its turn's acknowledgements on at the turn's end with
  // FlushOutput); on a slow line the buffer is empty when a frame ends and
  // every send is written at once, as it always was.
  if (InputBuffered() && heldOutput_.size() + count <= kOutputQueueSize) {
    heldOutput_.append(reinterpret_cast<const char*>(data), count);
    return;
  }
  if (!heldOutput_.empty() && heldOutput_.size() + count <= kOutputQueueSize) {
    heldOutput_.append(reinterpret_cast<const char*>(data), count);
    FlushOutput();
    return;
  }
  // One write per 16-bit count; longer runs go in several.
  while (count > 0) {
    const uint16_t chunk = static_cast<uint16_t>(std::min<size_t>(count, UINT16_MAX));
    WriteRaw(data, chunk);
    data += chunk;
    count -= chunk;
  }
}

void SerialPort::SendBytes(const uint8_t* data, size_t count) {
  if (paced_) {
    for (size_t i = 0; i < count; ++i) SendByte(data[i]);
    return;
  }
  Send(data, count);
}

void SerialPort::SendString(std::string_view text) {
  SendBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void SerialPort::SendByte(uint8_t byte) {
  if (!paced_) {
    Send(&byte, 1);
    return;
  }
  WriteRaw(&byte, 1);
  WaitMilliseconds(kPacingMilliseconds);
}

void SerialPort::SettleWindow() {
  const auto taken = static_cast<uint16_t>(WindowTaken());
  readPosition_ = static_cast<uint16_t>(readPosition_ + taken);
  pumpCounter_ = static_cast<uint16_t>(pumpCounter_ + taken);
  SetWindow(nullptr, nullptr);
}

void SerialPort::OpenWindow() {
  // A call made with the counter above kPumpEvery pumps: it is not a window byte.
  const size_t beforePump = pumpCounter_ <= kPumpEvery ? kPumpEvery + 1 - pumpCounter_ : 0;
  const size_t n = std::min<size_t>(fillCount_ - readPosition_, beforePump);
  SetWindow(buffer_ + readPosition_, buffer_ + readPosition_ + n);
}

int SerialPort::ByteAvailable() {
  SettleWindow();
  if (readPosition_ < fillCount_) return 1;
  FlushOutput();
  return device_ && device_->HasInput() ? 1 : 0;
}

bool SerialPort::Refill() {
  readPosition_ = fillCount_ = 0;
  // The buffer ran dry: what was held back goes before the line is read.
  // Holding acknowledgements for a later read saves writes but lengthens
  // the far end's round trip, which is what bounds a window of 8 frames on
  // a pseudo-terminal: they go at once.
  FlushOutput();
  if (!device_) return false;
  // Whatever is waiting, in one read.
  const int n = device_->Read(buffer_, kReceiveBufferSize);
  if (n <= 0) return false;
  fillCount_ = static_cast<uint16_t>(n);
  if (paced_) {
    // The parity bit of a 7-bit line is not data.
    for (uint16_t i = 0; i < fillCount_; ++i) buffer_[i] &= 0x7F;
  }
  return true;
}

int SerialPort::ReadByte() {
  SettleWindow();
  if (readPosition_ >= fillCount_ && !Refill()) return -1;
  return buffer_[readPosition_++];
}

int SerialPort::ReceiveByte() {
  SettleWindow();
  const int byte = TakeByte();
  OpenWindow();
  return byte;
}

int SerialPort::TakeByte() {
  if (pumpCounter_ > kPumpEvery) {
    PumpMessages();
    pumpCounter_ = 0;
  } else {
    ++pumpCounter_;
  }
  // A byte in the buffer takes no time: the clock is read only when the
  // buffer is empty, which gives the same time-out as reading it first.
  if (readPosition_ < fillCount_) return buffer_[readPosition_++];
  const int32_t start = TickCount();
  for (;;) {
    if (Refill()) return buffer_[readPosition_++];
    // A line that hung up brings nothing more: no use waiting the whole
    // time-out for it. One tick's sleep keeps the callers' loops calm.
    if (LineLost()) {
      Idle();
      return -1;
    }
    if (static_cast<double>(TickCount() - start) > kReceiveTimeoutTicks) return -1;
    Idle();
  }
}

int32_t SerialPort::TickCount() { return clock_.TickCount(); }

void SerialPort::WaitMilliseconds(int16_t milliseconds) {
  const int32_t start = TickCount();
  const int32_t deadline =
      start + static_cast<int32_t>(milliseconds * platform::kTicksPerSecond / 1000.0);
  FlushOutput();
  while (TickCount() < deadline) {
    PumpMessages();
    // Input that comes meanwhile waits in the device: sleep to the tick.
    clock_.WaitNextTick(nullptr);
  }
}

void SerialPort::WaitSeconds(int16_t seconds) {
  WaitMilliseconds(static_cast<int16_t>(seconds * 1000));
}

void SerialPort::PumpMessages() { ui_.PumpMessages(); }

void SerialPort::Idle() {
  PumpMessages();
  WaitForLine();
}

void SerialPort::WaitForLine() {
  FlushOutput();
  clock_.WaitNextTick(device_.get());
}

SerialPort::PortChoice SerialPort::AvailablePorts(int currentPort) {
  PortChoice choice;
  int selection = -1;
  int added = 0;
  for (int n = 0; n <= 9; ++n) {
    platform::OpenRequest request;
    request.device = DeviceForPort(n);
    request.speed = 1200;
    request.framing = platform::Framing::SevenEvenOne;
    request.inputQueue = 1;
    request.outputQueue = 1;
    platform::OpenResult result = devices_.Open(request);
    if (result.status != platform::OpenResult::Status::Ok || !result.device) continue;
    result.device.reset();
    choice.names.push_back(PortName(n));
    if (selection < 0 && (n == currentPort || currentPort == -1)) selection = added;
    ++added;
  }
  if (!choice.names.empty()) choice.selection = selection < 0 ? 0 : selection;
  return choice;
}

}  // namespace talvoret::link
