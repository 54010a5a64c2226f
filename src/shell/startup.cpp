// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/startup.h"

#include <utility>

#include "platform/profile_file.h"
#include "shell/settings_file.h"

namespace talvoret::shell {

// Runs the start-up and the shutdown in a fixed order over the subsystem interfaces, around one
// Settings object that the file reads and the dialogs fill. Startup reads the file, settles the
// connection, then the service, and only then creates the main window. It also records each
// directory as the file wrote it, which Shutdown needs to put that text back. The settings and the
// subsystems are held by reference, so they must outlive the Shell.
Shell::Shell(Settings& settings, ShellParts parts, std::string settingsPath, PathContext paths)
    : settings_(settings),
      parts_(std::move(parts)),
      settingsPath_(std::move(settingsPath)),
      paths_(std::move(paths)) {}

void Shell::Startup() {
  settings_.ClientMachine = "PC";
  settings_.ClientSystem = "Windows";
  parts_.programGroups.ConnectProgramManager();

  parts_.desktop.ShowAboutBox();
  if (parts_.waitSeconds) parts_.waitSeconds(kAboutBoxSeconds);
  parts_.desktop.CloseAboutBox();

  parts_.catalogue.InitBank();

  // An unreadable file reads as defaults; shutdown then refuses to replace it.
  platform::ProfileFile file;
  file.Load(settingsPath_);
  directoriesAsRead_.clear();
  ReadPrefs(file, settings_, [this](std::string& directory) {
    std::string asRead = directory;
    NormalizeDirectory(directory, paths_);
    // The callback receives only the string, so its address tells which setting it is. This works
    // because ReadPrefs passes the member itself, not a copy.
    std::string Settings::*key = &directory == &settings_.Bnkdir ? &Settings::Bnkdir
                                                                 : &Settings::Rcvdir;
    directoriesAsRead_.push_back({key, std::move(asRead), directory});
  });
  // The port mapping must be known before the first-run configuration opens
  // a port.
  ReadPorts(file, settings_);

  ReadType(file, settings_);
  if (settings_.Type == NotConfigured) {
    settings_.Prefix.clear();
    settings_.Port = 0;
    settings_.Modem.clear();
    settings_.DC = 0;
    // The result is not used: after a cancel the start-up still goes on to the service and the
    // main window.
    parts_.connection.ConfigureConnection();
  } else {
    if (settings_.Type == HayesModem) ReadModemKeys(file, settings_);
    ReadLineKeys(file, settings_);
    CheckConfiguration();
  }

  ReadServiceKeys(file, settings_);
  SelectService();

  parts_.desktop.CreateMainWindow();
  parts_.catalogue.ShowFolder(0);
}

int Shell::Shutdown(std::string* error, bool writeSettings) {
  if (parts_.connection.Connected()) parts_.connection.DisconnectSession();
  parts_.catalogue.SaveBank();
  parts_.lists.SaveModemList();
  parts_.lists.SaveServiceDirectory();
  // The original texts are put back in a copy, so settings_ keeps the resolved paths.
  Settings asWritten = settings_;
  // Each key gets its own text back, whatever the other resolved to.
  for (const DirectoryAsRead& read : directoriesAsRead_) {
    std::string& directory = asWritten.*read.key;
    // If "RECU/" was resolved to "/data/RECU/" and still reads so, "RECU/" is written. A directory
    // changed during the run no longer matches and is written as it stands.
    if (directory == read.resolved) directory = read.asRead;
  }
  bool written = !writeSettings || SaveSettingsFile(settingsPath_, asWritten, error);
  parts_.programGroups.DisconnectProgramManager();
  return written ? 0 : -1;
}

void Shell::CheckConfiguration() {
  parts_.lists.LoadServiceDirectory();
  if (settings_.Type != HayesModem) return;
  parts_.lists.LoadModemList();
  int index = parts_.lists.FindModem(settings_.Modem);
  if (index >= 0) {
    parts_.lists.SelectModem(index);
    return;
  }
  int chosen = -1;
  if (parts_.dialogs.ModemSettings(chosen) != 0) {
    // Unless Type is set again, a shutdown that writes the settings stores 0, and the next
    // start-up takes the first-run branch.
    settings_.Type = NotConfigured;
    return;
  }
  parts_.lists.SelectModem(chosen);
}

int16_t Shell::SelectService() {
  std::string bankName;
  if (parts_.lists.FindServiceBank(settings_.Nom, &bankName)) {
    parts_.catalogue.OpenBank(bankName);
    return 0;
  }
  return ChooseService();
}

int16_t Shell::ChooseService() {
  if (parts_.dialogs.ServiceDirectory() < 0) return kServiceNotChosen;
  std::string bankName;
  if (parts_.lists.FindServiceBank(settings_.Nom, &bankName)) parts_.catalogue.OpenBank(bankName);
  return 0;
}

}  // namespace talvoret::shell
