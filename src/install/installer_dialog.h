// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The installer's dialog (dialog 1 of talvoret-install), without a toolkit:
// what it shows on opening and what OK and Annuler do. The front end builds
// the widgets, registers them under these ids and forwards the buttons.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "install/versioned_install.h"
#include "platform/dialog_controls.h"
#include "platform/program_group.h"
#include "platform/user_interaction.h"
#include "shell/normalize_directory.h"

namespace talvoret::install {

inline constexpr int kOriginEdit = 101;
inline constexpr int kDestinationEdit = 102;
inline constexpr int kProgressText = 103;
inline constexpr int kOkButton = 1;
inline constexpr int kCancelButton = 2;

inline constexpr std::string_view kInstallerCaption = "Installation de Talvoret Windows";
inline constexpr std::string_view kOriginLabel = "Origine:";
inline constexpr std::string_view kDestinationLabel = "Destination:";
inline constexpr std::string_view kGroupName = "Talvoret Windows";
inline constexpr std::string_view kItemTitle = "Talvoret Windows";
// The destination offered, under the user's home.
inline constexpr std::string_view kDefaultDestination = "~/TALVORET/";

// One file of the distribution set, in the order they are installed.
struct DistributionFile {
  std::string_view name;
  std::string_view subdirectory;  // under the destination, ending with "/"
  bool shared;                    // shared with other programs: installed once per user
};

inline constexpr std::string_view kProgramFile = "talvoret";
inline constexpr std::string_view kSharedComponentFile = "org.talvoret.Talvoret.svg";
inline constexpr DistributionFile kDistributionFiles[] = {
    {kProgramFile, "", false},   {"MIRVO.BNK", "TALVORET.BNK/", false}, {"TALVORET.MOD", "", false},
    {"TALVORET.SRV", "", false}, {kSharedComponentFile, "", true},
};

struct InstallerContext {
  shell::PathContext paths;                   // the directory the installer started in, the home
  SharedPlaces shared;                        // where the shared component goes
  platform::ProgramGroups* groups = nullptr;  // the desktop menu; nullptr: none
  // Called after each progress text, so that a window can show it.
  std::function<void()> showProgress;
  // Shows the summary box that ends an installation; nullptr: none.
  platform::UserInteraction* ui = nullptr;
};

struct InstalledFile {
  std::string path;  // destination directory and name
  InstallResult result;
};

// What became of the files of one installation, counted for its summary.
struct InstallSummary {
  int installed = 0;  // new copies
  int replaced = 0;   // copies written over older ones
  int kept = 0;       // installed copies left as they were, on purpose
  int skipped = 0;    // not installed: unreadable in the origin, or not written
  bool menuAdded = false;

  bool succeeded() const { return skipped == 0 && menuAdded; }
};

InstallSummary Summarize(const std::vector<InstalledFile>& files, bool menuAdded);

// The fate of one file as the user reads it: "Installé: PATH" and the like.
std::string FateText(const InstalledFile& file);
// "2 fichiers installés, 1 remplacé, 2 conservés, 0 ignoré".
std::string CountsText(const InstallSummary& summary);
// The box that ends an installation: what went wrong, file by file, and the
// counts; an information box when everything is in place.
platform::Message SummaryMessage(const std::vector<InstalledFile>& files,
                                 const InstallSummary& summary, const std::string& destination);

class InstallerDialog {
 public:
  explicit InstallerDialog(InstallerContext context) : context_(std::move(context)) {}

  // The origin (the starting directory, with a final "/" unless it is the
  // root) and the destination offered.
  void OnInit(platform::DialogControls& dialog);
  // Installs every file of the set, in order, telling each file's fate in
  // the progress text, then adds the menu item and shows the summary, which
  // stays in the progress text. 0 when every file is in place and the menu
  // item was added, 1 otherwise.
  int OnOk(platform::DialogControls& dialog);
  // Annuler or the close box: nothing is installed. -1.
  int OnCancel() { return -1; }

  const std::vector<InstalledFile>& installed() const { return installed_; }
  const InstallSummary& summary() const { return summary_; }
  // The menu command sent, empty before OK.
  const std::string& groupCommand() const { return groupCommand_; }

 private:
  void Show(platform::DialogControls& dialog, const std::string& text);

  InstallerContext context_;
  std::vector<InstalledFile> installed_;
  InstallSummary summary_;
  std::string groupCommand_;
};

// The menu command that creates the group and its item starting the
// program installed in `destination` (ending with "/").
std::string GroupCommandFor(const std::string& destination);

}  // namespace talvoret::install
