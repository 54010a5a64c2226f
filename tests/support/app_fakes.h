// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What tests of the wired program share: settings dialogs that are always
// cancelled, and a watchdog on the virtual clock.

#include <cstdint>
#include <limits>
#include <string>

#include "app/application.h"
#include "link/connection_dialogs.h"
#include "platform/clock.h"
#include "shell/startup.h"

namespace talvoret::testing {

// The program's options for a test: its lists, the settings file at
// `settingsPath`, its key and its menu files all under `directory`, on the
// given clock and serial devices.
inline app::Options OptionsIn(const std::string& directory, std::string settingsPath,
                              platform::Clock& clock, platform::SerialDeviceFactory& devices) {
  app::Options options;
  options.dataDirectory = directory;
  options.settingsPath = std::move(settingsPath);
  options.clock = &clock;
  options.devices = &devices;
  options.secretKeyPath = directory + "/secret.key";
  options.menuLocations = platform::MenuLocations{directory + "/config", directory + "/data"};
  return options;
}

// Every settings dialog answers as if the user cancelled it.
class NoDialogs final : public shell::ShellDialogs, public link::ConnectionDialogs {
 public:
  int ModemSettings(int&) override { return -1; }
  int ServiceDirectory() override { return -1; }
  link::Equipment ChooseEquipment() override { return link::Equipment::Cancelled; }
  int MinitelSettings() override { return -1; }
};

// Cancels whatever runs once virtual time passes `limit`: a stalled
// exchange fails the test instead of hanging it.
class Watchdog final : public platform::VirtualActor {
 public:
  Watchdog(app::Application& app, int64_t limit) : app_(app), limit_(limit) {}
  void Run(int64_t now) override {
    if (now < limit_) return;
    fired = true;
    app_.CancelConnection();
    app_.CancelTransfer();
  }
  int64_t NextWakeMicros() override { return fired ? std::numeric_limits<int64_t>::max() : limit_; }
  bool fired = false;

 private:
  app::Application& app_;
  int64_t limit_;
};

}  // namespace talvoret::testing
