// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings dialogs as the rest of the program asks for them: the
// first-run and "M&odem..." dialogs of the connection set-up, the modem
// settings and service directory of the start-up, the two list editors and
// the preferences, each run through a dialog host.

#include <string>

#include "config/modem_list.h"
#include "config/service_directory.h"
#include "dialogs/dialog_helpers.h"
#include "dialogs/dialog_procedure.h"
#include "dialogs/service_editor_dialog.h"
#include "link/connection_dialogs.h"
#include "platform/user_interaction.h"
#include "shell/settings.h"
#include "shell/startup.h"

namespace talvoret::dialogs {

// The program's objects the dialogs read and change.
struct SettingsParts {
  shell::Settings& settings;
  config::ModemList& modems;
  config::ServiceDirectory& services;
  PortLister listPorts;
  // Makes a directory setting absolute and creates it.
  std::function<void(std::string&)> normalizeDirectory;
  // Refuses a service record as edited (optional).
  ServiceCheck checkService;
};

class SettingsDialogs final : public link::ConnectionDialogs,
                              public shell::ShellDialogs,
                              public config::ModemEditor,
                              public config::ServiceEditor {
 public:
  SettingsDialogs(DialogHost& host, platform::UserInteraction& ui) : host_(host), ui_(ui) {}

  // The objects are made after the dialogs that they are given; until they
  // are attached every dialog counts as cancelled.
  void Attach(SettingsParts parts);

  // Dialog 8.
  link::Equipment ChooseEquipment() override;
  // Dialog 9.
  int MinitelSettings() override;
  // Dialog 2.
  int ModemSettings(int& modemIndex) override;
  // Dialog 7.
  int ServiceDirectory() override;
  // Dialog 3, on an edit copy.
  int Edit(config::ModemRecord& record) override;
  // Dialog 6, on an edit copy.
  int Edit(config::ServiceRecord& record) override;
  // Dialog 11.
  int Preferences();

 private:
  DialogHost& host_;
  platform::UserInteraction& ui_;
  std::optional<SettingsParts> parts_;
};

}  // namespace talvoret::dialogs
