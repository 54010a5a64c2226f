// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's objects the settings dialogs work on, small and in memory:
// settings, a modem list and a service directory in a temporary directory,
// and a port list of chosen entries.

#include <string>
#include <vector>

#include "config/modem_list.h"
#include "config/service_directory.h"
#include "dialogs/dialog_helpers.h"
#include "platform/secret_store.h"
#include "shell/settings.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"

namespace talvoret::testing {

struct DialogWorld {
  DialogWorld() : secrets(dir / "key"), modems(ui, dir.path()), services(ui, secrets, dir.path()) {}

  void AddModems(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      config::ModemRecord record;
      record.name = name;
      modems.InsertModem(record);
    }
  }
  // Added at the head in turn: the directory lists them in reverse order.
  void AddServices(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      config::ServiceRecord record;
      record.name = name;
      services.AddService(record);
    }
  }
  // Lists `ports` as the serial port does: the current port selected, else
  // the first.
  dialogs::PortLister Ports() {
    return [this](platform::DialogControls& controls, int id, int current) {
      controls.ListReset(id);
      int selection = 0;
      for (size_t i = 0; i < ports.size(); ++i) {
        controls.ListAdd(id, ports[i]);
        if (ports[i] == "COM" + std::to_string(current)) selection = static_cast<int>(i);
      }
      controls.ListSelect(id, selection);
    };
  }

  TempDir dir;
  FakeUi ui;
  shell::Settings settings;
  platform::SecretStore secrets;
  config::ModemList modems;
  config::ServiceDirectory services;
  std::vector<std::string> ports{"COM1", "COM2", "COM3"};
};

}  // namespace talvoret::testing
