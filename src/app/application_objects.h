// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The objects behind app::Application's door, one of each, held by the
// application alone: application.cpp builds and wires them, and
// app/application_insides.h lends them to the tests and the benchmarks. A
// front end never includes this header (scripts/check-layers).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/application.h"
#include "app/folder_browser.h"
#include "bank/bank.h"
#include "bank/bank_wiring.h"
#include "bank/browse_rows.h"
#include "bank/buffered_files.h"
#include "config/modem_list.h"
#include "config/service_directory.h"
#include "download/download_jobs.h"
#include "download/postprocess.h"
#include "link/connection.h"
#include "link/connection_dialogs.h"
#include "link/identification.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/dialog_controls.h"
#include "platform/secret_store.h"
#include "platform/serial_device.h"
#include "platform/transfer_state.h"
#include "platform/user_interaction.h"
#include "protocol/link_profile.h"
#include "receive/receive_loop.h"
#include "receive/transfer_stats.h"
#include "shell/settings.h"
#include "shell/startup.h"

namespace talvoret::app {

struct Application::Objects {
  Objects(Application& app, FrontEnd frontEnd, const Options& options);
  ~Objects();
  Objects(const Objects&) = delete;
  Objects& operator=(const Objects&) = delete;

  bool Connected() const { return transfer_.ConnectedFlag != 0; }
  // Where relative directory settings resolve.
  shell::PathContext Paths() const { return shell::PathContext{dataDirectory_, homeDirectory_}; }

  FrontEnd frontEnd_;
  std::string dataDirectory_;
  std::string homeDirectory_;
  shell::Settings settings_;
  std::unique_ptr<platform::Clock> ownClock_;
  std::unique_ptr<platform::SerialDeviceFactory> ownDevices_;
  platform::Clock& clock_;
  platform::SerialDeviceFactory& devices_;
  platform::SecretStore secrets_;
  // The one connection and transfer state, handed to each of its users.
  platform::TransferState transfer_;
  link::SerialPort port_;
  protocol::LinkProfile profile_;
  receive::TransferStats stats_;
  bank::BufferedFiles files_;
  bank::Bank bank_;
  receive::ReceiveLoop loop_;
  config::ModemList modems_;
  config::ServiceDirectory services_;
  link::CurrentRecords current_;
  Failure connectFailure_ = Failure::None;
  link::Connection connection_;
  download::ProgramManager programs_;
  bank::DownloadList downloadList_;
  bank::DownloadListClearing listClearing_;
  bank::CatalogueWiring wiring_;
  std::unique_ptr<Adapters> adapters_;
  platform::MemoryControls ownMainWindow_;
  platform::DialogControls* mainWindow_;
  app::FolderBrowser browser_;
  download::DownloadJobs jobs_;
  shell::Shell shell_;
  // The settings file's values of what a run changed for itself alone.
  std::optional<std::string> nomOfFile_;
  std::optional<std::string> rcvdirOfFile_;
  std::optional<uint8_t> verifierOfFile_;
  std::optional<uint8_t> decompOfFile_;
  std::optional<uint8_t> addGroupOfFile_;
  bool commandRunning_ = false;
};

// Marks a command as running for its lifetime; `refused` when another one
// already runs.
class Application::CommandScope {
 public:
  explicit CommandScope(Application& app)
      : app_(app), refused_(app.objects_->commandRunning_) {
    app_.objects_->commandRunning_ = true;
  }
  ~CommandScope() {
    if (refused_) return;
    app_.NoticeLostLine();
    app_.objects_->commandRunning_ = false;
  }
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;
  bool refused() const { return refused_; }

 private:
  Application& app_;
  const bool refused_;
};

}  // namespace talvoret::app
