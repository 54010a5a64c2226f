// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The objects behind the application's door, for the tests and the
// benchmarks that check what the commands did to them. A front end never
// includes this (scripts/check-layers): it uses the commands and views of
// application.h.

#include "app/application.h"

namespace talvoret::app {

class ApplicationInsides {
 public:
  explicit ApplicationInsides(Application& app) : app_(app) {}

  shell::Settings& settings() { return app_.settings_; }
  bank::Bank& bank() { return app_.bank_; }
  bank::DownloadList& downloadList() { return app_.downloadList_; }
  app::FolderBrowser& browser() { return app_.browser_; }
  platform::DialogControls& mainWindow() { return *app_.mainWindow_; }
  download::DownloadJobs& jobs() { return app_.jobs_; }
  config::ServiceDirectory& services() { return app_.services_; }
  config::ModemList& modems() { return app_.modems_; }
  link::ConnectionFlags& flags() { return app_.flags_; }
  link::SerialPort& port() { return app_.port_; }
  receive::TransferStats& stats() { return app_.stats_; }
  receive::ReceiveLoop& receiveLoop() { return app_.loop_; }
  link::CurrentRecords& current() { return app_.current_; }
  download::ProgramManager& programs() { return app_.programs_; }
  platform::UserInteraction& ui() { return app_.frontEnd_.ui; }
  const std::string& settingsPath() { return app_.shell_.settingsPath(); }
  const std::string& dataDirectory() { return app_.dataDirectory_; }

 private:
  Application& app_;
};

inline ApplicationInsides Insides(Application& app) { return ApplicationInsides(app); }

}  // namespace talvoret::app
