// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stand-ins for the subsystems the start-up and shutdown sequences drive.
// Every call lands in one shared log, so a test can check the order.

#include <stdlib.h>
#include "support/temp_dir.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/settings.h"
#include "shell/startup.h"

namespace talvoret::testing {

// Implements the six interfaces the shell drives in one object, which logs actions by name and
// takes its answers from fields a test fills in. A test sets the lists and scripted functions,
// hands Parts() to a Shell, runs it and compares the log. Because the object also refers to the
// shell's settings, a scripted dialog can change them as a user would. FindModem, FindServiceBank
// and Connected leave no entry, so expected logs show actions and not queries.
struct ShellFakes : shell::ShellCatalogue,
                    shell::ShellLists,
                    shell::ShellConnection,
                    shell::ShellDialogs,
                    shell::ShellProgramGroups,
                    shell::ShellDesktop {
  explicit ShellFakes(shell::Settings& s) : settings(s) {}

  // Not owned: the Settings object must outlive the fakes.
  shell::Settings& settings;
  // Grows over successive runs until a test clears it. An argument follows the name after a space,
  // as in "OpenBank MIRVO".
  std::vector<std::string> log;
  // Runs at every call, after it is logged.
  std::function<void(const std::string&)> onCall;

  // The callback gets the stored entry because call has been moved from. It must not add to the
  // log itself: growth could invalidate the reference it was given.
  void Record(std::string call) {
    log.push_back(std::move(call));
    if (onCall) onCall(log.back());
  }

  // Lists: names in list order; services as (name, bankName).
  std::vector<std::string> modems;
  // Searched in order, so the first of two equal names wins.
  std::vector<std::pair<std::string, std::string>> services;
  // Scripted answers.
  std::function<int16_t()> configure = [] { return int16_t{-1}; };
  // A script that picks a modem sets the index through the reference and returns 0; the default
  // cancels with -1 and leaves it alone.
  std::function<int(int&)> modemDialog = [](int&) { return -1; };
  std::function<int()> serviceDialog = [] { return -1; };
  bool connected = false;

  void InitBank() override { Record("InitBank"); }
  void OpenBank(const std::string& bankName) override { Record("OpenBank " + bankName); }
  int16_t SaveBank() override {
    Record("SaveBank");
    return 0;
  }
  void ShowFolder(uint32_t id) override { Record("ShowFolder " + std::to_string(id)); }

  void LoadServiceDirectory() override { Record("LoadServiceDirectory"); }
  void LoadModemList() override { Record("LoadModemList"); }
  // The comparison is exact, so "OLITEC" does not find "Olitec", and -1 means absent.
  int FindModem(const std::string& name) override {
    for (size_t i = 0; i < modems.size(); ++i) {
      if (modems[i] == name) return static_cast<int>(i);
    }
    return -1;
  }
  void SelectModem(int index) override { Record("SelectModem " + std::to_string(index)); }
  // Leaves *bankName untouched when no service matches.
  bool FindServiceBank(const std::string& name, std::string* bankName) override {
    for (const auto& [serviceName, bank] : services) {
      if (serviceName == name) {
        *bankName = bank;
        return true;
      }
    }
    return false;
  }
  void SaveModemList() override { Record("SaveModemList"); }
  void SaveServiceDirectory() override { Record("SaveServiceDirectory"); }

  int16_t ConfigureConnection() override {
    Record("ConfigureConnection");
    return configure();
  }
  bool Connected() override { return connected; }
  // Clears the flag so that a later Connected() agrees with the hang-up.
  void DisconnectSession() override {
    Record("DisconnectSession");
    connected = false;
  }

  int ModemSettings(int& modemIndex) override {
    Record("ModemSettings");
    return modemDialog(modemIndex);
  }
  int ServiceDirectory() override {
    Record("ServiceDirectory");
    return serviceDialog();
  }

  void ConnectProgramManager() override { Record("ConnectProgramManager"); }
  void DisconnectProgramManager() override { Record("DisconnectProgramManager"); }

  void ShowAboutBox() override { Record("ShowAboutBox"); }
  void CloseAboutBox() override { Record("CloseAboutBox"); }
  void CreateMainWindow() override { Record("CreateMainWindow"); }

  shell::ShellParts Parts(std::function<void(int16_t)> wait = {}) {
    // An empty function tests false and is replaced by one that logs and returns at once, so tests
    // do not really wait. A wait supplied by the caller leaves no "Wait" entry.
    if (!wait) wait = [this](int16_t seconds) { Record("Wait " + std::to_string(seconds)); };
    // The same object is passed six times, once for each interface it implements.
    return shell::ShellParts{*this, *this, *this, *this, *this, *this, std::move(wait)};
  }
};

}  // namespace talvoret::testing
