// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/installer_dialog.h"

namespace talvoret::install {
namespace {

// Quoted for the menu command, so that a destination holding a comma or a
// bracket stays one argument.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string WithoutFinalSlash(std::string directory) {
  if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

std::string Absolute(const std::string& directory, const shell::PathContext& paths) {
  if (!directory.empty() && directory.front() == '/') return directory;
  std::string base = paths.currentDirectory;
  if (base.empty() || base.back() != '/') base += '/';
  return base + directory;
}

std::string ResultText(InstallResult result, const std::string& shown) {
  switch (result) {
    case InstallResult::Installed:
      return "Installé: " + shown;
    case InstallResult::KeptNewer:
      return "Conservé: " + shown + " (version plus récente déjà installée)";
    case InstallResult::KeptUserData:
      return "Conservé: " + shown + " (fichier existant de l'utilisateur)";
    case InstallResult::SourceUnreadable:
      return "Ignoré: " + shown + " (illisible dans l'origine)";
    case InstallResult::Failed:
      return "Ignoré: " + shown + " (copie impossible)";
  }
  return shown;
}

}  // namespace

std::string GroupCommandFor(const std::string& destination) {
  return "[CreateGroup(" + Quoted(kGroupName) + ")][AddItem(" +
         Quoted(destination + std::string(kProgramFile)) + "," + Quoted(kItemTitle) + ")]";
}

void InstallerDialog::OnInit(platform::DialogControls& dialog) {
  std::string origin = context_.paths.currentDirectory;
  if (origin.empty()) origin = "/";
  if (origin != "/" && origin.back() != '/') origin += '/';
  dialog.SetText(kOriginEdit, origin);
  std::string destination = context_.paths.homeDirectory;
  if (destination.empty() || destination.back() != '/') destination += '/';
  destination += std::string(kDefaultDestination.substr(2));
  dialog.SetText(kDestinationEdit, destination);
  dialog.SetText(kProgressText, "");
}

void InstallerDialog::Show(platform::DialogControls& dialog, const std::string& text) {
  dialog.SetText(kProgressText, text);
  if (context_.showProgress) context_.showProgress();
}

int InstallerDialog::OnOk(platform::DialogControls& dialog) {
  // The files are read from the origin by path: the process's working
  // directory is never changed.
  const std::string origin = Absolute(dialog.GetText(kOriginEdit), context_.paths);
  std::string destination = dialog.GetText(kDestinationEdit);
  shell::NormalizeDirectory(destination, context_.paths);

  for (const DistributionFile& file : kDistributionFiles) {
    std::string application = destination + std::string(file.subdirectory);
    shell::NormalizeDirectory(application, context_.paths);
    const std::string name(file.name);
    InstallLocation location = FindInstallLocation(name, file.shared, application, context_.shared);
    if (file.shared) shell::NormalizeDirectory(location.destinationDirectory, context_.paths);
    const std::string shown = WithoutFinalSlash(location.destinationDirectory) + "/" + name;
    Show(dialog, "Installation de: " + shown);
    const InstallResult result = InstallFile(origin, name, location);
    installed_.push_back({location.destinationDirectory + name, result});
    if (result != InstallResult::Installed) Show(dialog, ResultText(result, shown));
  }

  groupCommand_ = GroupCommandFor(destination);
  if (context_.groups != nullptr) context_.groups->Execute(groupCommand_);
  return 0;
}

}  // namespace talvoret::install
