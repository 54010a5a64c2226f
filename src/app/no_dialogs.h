// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dialogs of a front end without windows (talvoret-cli): the start-up's
// service and modem choices are "cancelled", and an identification takes the
// Minitel branch with the port of the settings file (a first run has not
// read it).

#include "link/connection_dialogs.h"
#include "shell/startup.h"

namespace talvoret::app {

class Application;

class NoDialogs final : public shell::ShellDialogs, public link::ConnectionDialogs {
 public:
  int ModemSettings(int&) override { return -1; }
  int ServiceDirectory() override { return -1; }
  link::Equipment ChooseEquipment() override { return link::Equipment::Minitel; }
  int MinitelSettings() override;
  // The application whose settings file names the port.
  Application* application = nullptr;
};

}  // namespace talvoret::app
