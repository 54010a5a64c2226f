// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's start-up and shutdown sequences, written against the few
// operations of the other subsystems that they need. The program's entry
// builds the real objects, adapts them to these interfaces and hands them to
// a Shell; the tests hand it fakes that record the order of the calls.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/normalize_directory.h"
#include "shell/settings.h"

namespace talvoret::shell {

// SelectService and ChooseService: the service directory was cancelled.
inline constexpr int16_t kServiceNotChosen = -2;

// The catalogue and its bank file.
class ShellCatalogue {
 public:
  virtual ~ShellCatalogue() = default;
  // Empty state: root folder named "NO_BASE", no identification, not
  // modified, stamp 0.
  virtual void InitBank() = 0;
  // Opens the bank of that base name; nothing when it is already open.
  virtual void OpenBank(const std::string& bankName) = 0;
  // 0 written or nothing to write, -1 failed (already reported).
  virtual int16_t SaveBank() = 0;
  // Shows a folder in the main window's list (0: the root).
  virtual void ShowFolder(uint32_t id) = 0;
};

// The modem list and the service directory.
class ShellLists {
 public:
  virtual ~ShellLists() = default;
  // Each loads its file once per run and reports a missing file itself.
  virtual void LoadServiceDirectory() = 0;
  virtual void LoadModemList() = 0;
  // Position from the head of the first modem whose name is exactly `name`,
  // or -1.
  virtual int FindModem(const std::string& name) = 0;
  // Makes the modem at that position the current one (none when outside the
  // list).
  virtual void SelectModem(int index) = 0;
  // The bankName of the first service whose name is exactly `name`.
  virtual bool FindServiceBank(const std::string& name, std::string* bankName) = 0;
  // Each writes its file only when modified and reports its own errors.
  virtual void SaveModemList() = 0;
  virtual void SaveServiceDirectory() = 0;
};

// The serial link.
class ShellConnection {
 public:
  virtual ~ShellConnection() = default;
  // First-run identification of the terminal or choice of the modem: 0 done
  // (Type is then set), -1 cancelled or the port failed.
  virtual int16_t ConfigureConnection() = 0;
  // ConnectedFlag.
  virtual bool Connected() = 0;
  // Ends the session with the service and hangs up.
  virtual void DisconnectSession() = 0;
};

// The modal dialogs the sequences open.
class ShellDialogs {
 public:
  virtual ~ShellDialogs() = default;
  // Modem settings (dialog 2): on OK sets `modemIndex`, Modem, DC, Prefix and
  // Port and returns 0; -1 when cancelled, changing nothing.
  virtual int ModemSettings(int& modemIndex) = 0;
  // Service directory (dialog 7): the index of the chosen service, whose name
  // it has copied into Nom; -1 when cancelled or nothing was chosen.
  virtual int ServiceDirectory() = 0;
};

// The Program Manager group conversation.
class ShellProgramGroups {
 public:
  virtual ~ShellProgramGroups() = default;
  virtual void ConnectProgramManager() = 0;
  virtual void DisconnectProgramManager() = 0;
};

// Windows of the desktop that the sequences open.
class ShellDesktop {
 public:
  virtual ~ShellDesktop() = default;
  // The about box (dialog 20), modeless, shown while the start-up waits.
  virtual void ShowAboutBox() = 0;
  virtual void CloseAboutBox() = 0;
  // The main window (dialog 1).
  virtual void CreateMainWindow() = 0;
};

struct ShellParts {
  ShellCatalogue& catalogue;
  ShellLists& lists;
  ShellConnection& connection;
  ShellDialogs& dialogs;
  ShellProgramGroups& programGroups;
  ShellDesktop& desktop;
  // Waits that many seconds with the user interface served (the serial
  // port's WaitSeconds).
  std::function<void(int16_t seconds)> waitSeconds;
};

inline constexpr int16_t kAboutBoxSeconds = 4;

class Shell {
 public:
  // `settingsPath` is the settings file (see SettingsPath()); `paths` is
  // where relative directory settings resolve.
  Shell(Settings& settings, ShellParts parts, std::string settingsPath, PathContext paths);

  // Everything up to the main window showing the root folder.
  void Startup();
  // Hangs up, saves the bank and the lists, writes the settings back and
  // closes the group conversation. 0, or -1 when the settings file could not
  // be written (the reason in `error`; the other steps still ran).
  // `writeSettings` false: the settings file is left as it is (a run that
  // changed no setting).
  int Shutdown(std::string* error = nullptr, bool writeSettings = true);

  // Opens the bank of the service named Nom, or lets the user choose one.
  // 0, or kServiceNotChosen when the service directory was cancelled.
  int16_t SelectService();
  // Shows the service directory, then opens the chosen service's bank.
  // 0, or kServiceNotChosen when cancelled.
  int16_t ChooseService();
  // For a configured link: loads the lists and finds the configured modem,
  // offering the modem settings when it is not in the list (a cancel there
  // leaves the link not configured).
  void CheckConfiguration();

  const std::string& settingsPath() const { return settingsPath_; }

 private:
  Settings& settings_;
  ShellParts parts_;
  std::string settingsPath_;
  PathContext paths_;
  // The directory settings as the file wrote them and as resolved: written
  // back as they were while unchanged, so that a relative directory stays
  // relative to whichever data directory the next run has.
  struct DirectoryAsRead {
    std::string Settings::*key;  // Bnkdir or Rcvdir
    std::string asRead;
    std::string resolved;
  };
  std::vector<DirectoryAsRead> directoriesAsRead_;
};

}  // namespace talvoret::shell
