// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the connection set-up needs from the dialogs and the two lists. The
// front ends implement the dialogs (choice 8, Minitel settings 9, modem
// settings 2); the lists subsystem implements the loading.

#include "config/modem_record.h"
#include "config/service_record.h"

namespace talvoret::link {

enum class Equipment { Minitel, Modem, Cancelled };

class ConnectionDialogs {
 public:
  virtual ~ConnectionDialogs() = default;
  // Dialog 8, "Vous utilisez:"; closing it counts as cancel.
  virtual Equipment ChooseEquipment() = 0;
  // Dialog 9: sets Settings::Port and Prefix. 0, or -1 when cancelled.
  virtual int MinitelSettings() = 0;
  // Dialog 2: sets Modem, DC, Prefix and Port, and the chosen modem's index
  // in the modem list. 0, or -1 when cancelled.
  virtual int ModemSettings(int& modemIndex) = 0;
};

class ConfigurationLists {
 public:
  virtual ~ConfigurationLists() = default;
  // Each loads once per run; a second call does nothing.
  virtual void LoadServiceDirectory() = 0;
  virtual void LoadModemList() = 0;
  // The modem at `index` counting from the head; null past the end.
  virtual const config::ModemRecord* ModemAt(int index) = 0;
};

// The records a connection is made with: the current service of the
// directory and, for modem users, the current modem of the modem list.
// Either may be absent (directory cancelled, index past the end).
struct CurrentRecords {
  const config::ServiceRecord* service = nullptr;
  const config::ModemRecord* modem = nullptr;
};

}  // namespace talvoret::link
