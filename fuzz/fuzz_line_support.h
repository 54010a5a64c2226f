// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's serial port on an in-memory line and a virtual clock, for
// the targets that play the far end of the line with the fuzzer's bytes.

#include <cstdint>
#include <string>

#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/memory_serial.h"
#include "platform/silent_ui.h"
#include "shell/settings.h"

namespace talvoret::fuzz {

struct FuzzLine {
  // Annuler is pressed once the far end has nothing more to say (the
  // waiting code looks at the flag only when no byte is waiting), or at the
  // latest once virtual time passes `cancelAfterMicros`, so that every wait
  // ends.
  FuzzLine(int64_t cancelAfterMicros, int16_t& cancelFlag) {
    factory.Attach("/dev/ttyS0", &line.client());
    settings.Port = 1;
    ui.onPump = [this, cancelAfterMicros, &cancelFlag] {
      if (!line.client().HasInput() || clock.NowMicros() > cancelAfterMicros) cancelFlag = 1;
    };
  }
  // Everything the far end says, ready before the program starts.
  void Say(const uint8_t* data, size_t size) { line.server().Write(data, size); }

  platform::MemoryLine line;
  platform::MemorySerialFactory factory;
  platform::VirtualClock clock;
  platform::SilentUi ui;
  shell::Settings settings;
  link::SerialPort port{factory, clock, ui, settings};
};

}  // namespace talvoret::fuzz
