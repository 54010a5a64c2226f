// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding out what is wired to the port: a Minitel, asked for its identity
// and looked up among the known models, or a Hayes modem of the modem list.

#include <cstdint>

#include "link/connection_dialogs.h"
#include "link/serial_port.h"
#include "shell/settings.h"

namespace talvoret::link {

inline constexpr uint8_t kAnyMaker = 0xFF;

struct MinitelModel {
  char modelCode;     // 0 ends the table
  uint8_t makerCode;  // kAnyMaker matches every maker
  int16_t type;       // shell::ConnectionType
  const char* name;
};

extern const MinitelModel MinitelModelTable[];

// The first row for this maker and model, or null.
const MinitelModel* FindMinitelModel(uint8_t maker, uint8_t model);

class ConnectionSetup {
 public:
  ConnectionSetup(SerialPort& port, shell::Settings& settings, ConnectionDialogs& dialogs,
                  ConfigurationLists& lists, CurrentRecords& current)
      : port_(port), settings_(settings), dialogs_(dialogs), lists_(lists), current_(current) {}

  // 0 when a configuration was completed; -1 when a dialog was cancelled or
  // the port did not open.
  int ConfigureConnection();
  // A terminal answered the identification (false: it was taken for a
  // Minitel 1 without answering).
  bool terminalAnswered() const { return answered_; }

 private:
  int IdentifyMinitel();

  SerialPort& port_;
  shell::Settings& settings_;
  ConnectionDialogs& dialogs_;
  ConfigurationLists& lists_;
  CurrentRecords& current_;
  bool answered_ = false;
};

}  // namespace talvoret::link
