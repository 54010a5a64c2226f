// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The objects behind the application's door, for the tests and the
// benchmarks that check what the commands did to them. A front end never
// includes this (scripts/check-layers): it uses the commands and views of
// application.h.

#include <functional>
#include <optional>
#include <string>

#include "app/application.h"
#include "app/application_objects.h"

namespace talvoret::app {

class ApplicationInsides {
 public:
  explicit ApplicationInsides(Application& app) : app_(app), objects_(*app.objects_) {}

  shell::Settings& settings() { return objects_.settings_; }
  bank::Bank& bank() { return objects_.bank_; }
  bank::DownloadList& downloadList() { return objects_.downloadList_; }
  app::FolderBrowser& browser() { return objects_.browser_; }
  platform::DialogControls& mainWindow() { return *objects_.mainWindow_; }
  download::DownloadJobs& jobs() { return objects_.jobs_; }
  config::ServiceDirectory& services() { return objects_.services_; }
  config::ModemList& modems() { return objects_.modems_; }
  platform::TransferState& transfer() { return objects_.transfer_; }
  link::SerialPort& port() { return objects_.port_; }
  receive::TransferStats& stats() { return objects_.stats_; }
  receive::ReceiveLoop& receiveLoop() { return objects_.loop_; }
  link::CurrentRecords& current() { return objects_.current_; }
  download::ProgramManager& programs() { return objects_.programs_; }
  platform::UserInteraction& ui() { return objects_.frontEnd_.ui; }
  const std::string& settingsPath() { return objects_.shell_.settingsPath(); }
  const std::string& dataDirectory() { return objects_.dataDirectory_; }

  // The core's own calls, run as commands (refused while one runs): the
  // catalogue's folder and description fetches (Bank::OpenFolder,
  // Bank::GetDescription), a row's job (DownloadJobs::DownloadSelected) and
  // the whole download list's (DownloadJobs::DownloadWholeList).
  std::optional<uint32_t> OpenFolder(uint32_t id) {
    Application::CommandScope command(app_);
    if (command.refused()) return std::nullopt;
    return objects_.bank_.OpenFolder(id);
  }
  std::optional<std::string> GetDescription(uint32_t id) {
    Application::CommandScope command(app_);
    if (command.refused()) return std::nullopt;
    return objects_.bank_.GetDescription(id);
  }
  std::optional<int16_t> DownloadSelected(const bank::FolderRow& row,
                                          const std::function<void(uint32_t)>& openFolder = {}) {
    Application::CommandScope command(app_);
    if (command.refused()) return std::nullopt;
    return objects_.jobs_.DownloadSelected(row, openFolder);
  }
  bool DownloadWholeList() {
    Application::CommandScope command(app_);
    if (command.refused()) return false;
    return objects_.jobs_.DownloadWholeList(objects_.downloadList_);
  }

 private:
  Application& app_;
  Application::Objects& objects_;
};

inline ApplicationInsides Insides(Application& app) { return ApplicationInsides(app); }

}  // namespace talvoret::app
