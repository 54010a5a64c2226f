// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one serial port of the program and its timed I/O: paced sending on
// 7-bit links, a 10240-byte receive buffer, a receive with a 3-second
// time-out, and the waits that keep the user interface alive.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_device.h"
#include "platform/user_interaction.h"
#include "protocol/line.h"
#include "shell/settings.h"

namespace talvoret::link {

inline constexpr size_t kReceiveBufferSize = 10240;

class SerialPort : public protocol::Line {
 public:
  SerialPort(platform::SerialDeviceFactory& devices, platform::Clock& clock,
             platform::UserInteraction& ui, const shell::Settings& settings);
  ~SerialPort() override;

  // 0, or -1 after a message box.
  int16_t OpenPort(int16_t port, int32_t speed, bool sevenBitEven);
  int ClosePort();
  bool IsOpen() const;

  int WriteRaw(const uint8_t* data, uint16_t count);
  // Unpaced sends made while the receive buffer still holds bytes wait in
  // the output buffer; they go out, in order and in one write, with the
  // first send made on an empty buffer, or before the port next asks the
  // device for input, waits, writes or closes.
  void SendBytes(const uint8_t* data, size_t count) override;
  void SendString(std::string_view text);
  void SendByte(uint8_t byte);

  int ByteAvailable();
  int ReadByte();
  int ReceiveByte() override;
  int32_t TickCount() override;
  void FlushOutput() override;
  bool LineLost() override;

  // Waits, pumping, until what was written has had the time to leave the
  // port at the line's speed: a request sent just before a hang-up reaches
  // the far end instead of dying in the line's buffers.
  void DrainOutput();

  void WaitMilliseconds(int16_t milliseconds);
  void WaitSeconds(int16_t seconds);
  void PumpMessages();
  // Sleeps until the line has data, the next tick is due, or an event comes.
  void Idle();
  // Idle without the pump: for loops that look at a flag between the two.
  void WaitForLine();

  // The ports that can be opened ("COM1"...), and the one of them to
  // choose: `currentPort`, else the first (-1: there is none).
  struct PortChoice {
    std::vector<std::string> names;
    int selection = -1;
  };
  PortChoice AvailablePorts(int currentPort);

  // The device that port number `port` maps to (settings, then defaults).
  std::string DeviceForPort(int port) const;

  platform::Clock& clock() { return clock_; }
  platform::UserInteraction& ui() { return ui_; }

 private:
  // Takes what the device holds into the empty buffer; false when nothing came.
  bool Refill();
  // True while bytes taken from the device wait to be delivered.
  bool InputBuffered() const;
  // An unpaced send: held while input is buffered, else written with what was held.
  void Send(const uint8_t* data, size_t count);
  // `count` bytes handed to the device: the line is busy for their time.
  void NoteWritten(int count);
  // ReceiveByte's own rules, with the window closed.
  int TakeByte();
  // Counts the bytes NextByte took from the window as delivered by
  // ReceiveByte, and closes the window.
  void SettleWindow();
  // Opens the window on the buffered bytes that the next calls of
  // ReceiveByte would hand out without pumping.
  void OpenWindow();

  platform::SerialDeviceFactory& devices_;
  platform::Clock& clock_;
  platform::UserInteraction& ui_;
  const shell::Settings& settings_;
  std::unique_ptr<platform::SerialDevice> device_;
  bool paced_ = false;
  uint8_t buffer_[kReceiveBufferSize];
  uint16_t readPosition_ = 0;
  uint16_t fillCount_ = 0;
  uint16_t pumpCounter_ = 0;
  std::string heldOutput_;
  int32_t speed_ = 0;
  // When the last byte written will have left the port, on clock_.
  int64_t lineFreeAtMicros_ = 0;
};

}  // namespace talvoret::link
