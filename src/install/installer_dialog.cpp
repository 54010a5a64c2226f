// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/installer_dialog.h"

namespace talvoret::install {
namespace {

// Quoted for the menu command, so that a destination holding a comma or a
// bracket stays one argument.
std::string Quoted(std::string_view text) {
  // A quote inside the text is doubled, so it does not end the argument: a"b becomes "a""b".
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string WithoutFinalSlash(std::string directory) {
  // The length test keeps the root "/" from becoming empty.
  if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

// A relative path is completed from the directory in `paths`, not from the process: "disk" under
// "/media" gives "/media/disk". An empty one gives the base itself.
std::string Absolute(const std::string& directory, const shell::PathContext& paths) {
  if (!directory.empty() && directory.front() == '/') return directory;
  std::string base = paths.currentDirectory;
  if (base.empty() || base.back() != '/') base += '/';
  return base + directory;
}

// "1 remplacé", "2 conservés"; French takes the singular below two.
std::string Counted(int count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count >= 2 ? "s" : "");
}

// Must name the same results that Summarize counts as skipped; otherwise the failure heading in
// SummaryMessage would not match the lines below it.
bool Skipped(InstallResult result) {
  return result == InstallResult::SourceUnreadable || result == InstallResult::Failed;
}

}  // namespace

std::string FateText(const InstalledFile& file) {
  switch (file.result) {
    case InstallResult::Installed:
      return "Installé: " + file.path;
    case InstallResult::Replaced:
      return "Remplacé: " + file.path;
    case InstallResult::KeptNewer:
      return "Conservé: " + file.path + " (version plus récente déjà installée)";
    case InstallResult::KeptUserData:
      return "Conservé: " + file.path + " (fichier existant de l'utilisateur)";
    case InstallResult::SourceUnreadable:
      return "Ignoré: " + file.path + " (illisible dans l'origine)";
    case InstallResult::Failed:
      return "Ignoré: " + file.path + " (copie impossible)";
  }
  // Reached only with a value outside the cases above; the path is then shown alone.
  return file.path;
}

InstallSummary Summarize(const std::vector<InstalledFile>& files, bool menuAdded) {
  InstallSummary summary;
  summary.menuAdded = menuAdded;
  for (const InstalledFile& file : files) {
    switch (file.result) {
      case InstallResult::Installed:
        ++summary.installed;
        break;
      case InstallResult::Replaced:
        ++summary.replaced;
        break;
      // Both reasons for keeping a file share one counter, which does not stand in the way of
      // succeeded().
      case InstallResult::KeptNewer:
      case InstallResult::KeptUserData:
        ++summary.kept;
        break;
      case InstallResult::SourceUnreadable:
      case InstallResult::Failed:
        ++summary.skipped;
        break;
    }
  }
  return summary;
}

std::string CountsText(const InstallSummary& summary) {
  // Noun and participle both agree with the first count: 1 gives "1 fichier installé", 2 gives "2
  // fichiers installés". The other counts have a single word to inflect.
  const std::string files = Counted(summary.installed, "fichier");
  return files + (summary.installed >= 2 ? " installés" : " installé") + ", " + Counted(summary.replaced, "remplacé") + ", " + Counted(summary.kept, "conservé") +
         ", " + Counted(summary.skipped, "ignoré");
}

platform::Message SummaryMessage(const std::vector<InstalledFile>& files,
                                 const InstallSummary& summary, const std::string& destination) {
  platform::Message message;
  message.caption = kInstallerCaption;
  message.owner = platform::Owner::MainWindow;
  // Success needs no skipped file and the menu item added, so the text below can claim both.
  if (summary.succeeded()) {
    message.icon = platform::Icon::Information;
    message.text = "L'installation est terminée: " + CountsText(summary) + ".\n\n" +
                   std::string(kItemTitle) + " est installé dans " + destination +
                   " et dans le menu du bureau.";
    return message;
  }
  message.icon = platform::Icon::Exclamation;
  std::vector<std::string> lines;
  // The two failures are independent: either can appear alone, or both in this order. When only
  // the menu failed, no file is listed.
  if (summary.skipped > 0) {
    lines.push_back("L'installation a échoué pour ces fichiers:");
    for (const InstalledFile& file : files) {
      if (Skipped(file.result)) lines.push_back(FateText(file));
    }
  }
  if (!summary.menuAdded) {
    lines.push_back("L'entrée \"" + std::string(kItemTitle) +
                    "\" n'a pas pu être ajoutée au menu du bureau.");
  }
  for (const std::string& line : lines) message.text += line + "\n";
  message.text += "\n" + CountsText(summary) + ".";
  return message;
}

// For "/home/u/TALVORET/" this gives [CreateGroup("Talvoret
// Windows")][AddItem("/home/u/TALVORET/talvoret","Talvoret Windows")]. The group comes first, then
// its item.
std::string GroupCommandFor(const std::string& destination) {
  return "[CreateGroup(" + Quoted(kGroupName) + ")][AddItem(" +
         Quoted(destination + std::string(kProgramFile)) + "," + Quoted(kItemTitle) + ")]";
}

void InstallerDialog::OnInit(platform::DialogControls& dialog) {
  std::string origin = context_.paths.currentDirectory;
  // An empty starting directory is offered as the root, which also keeps the back() below from
  // reading an empty string.
  if (origin.empty()) origin = "/";
  if (origin != "/" && origin.back() != '/') origin += '/';
  dialog.SetText(kOriginEdit, origin);
  std::string destination = context_.paths.homeDirectory;
  if (destination.empty() || destination.back() != '/') destination += '/';
  // The first two characters, "~/", are dropped because the home already stands in front:
  // "/home/u" gives "/home/u/TALVORET/".
  destination += std::string(kDefaultDestination.substr(2));
  dialog.SetText(kDestinationEdit, destination);
  dialog.SetText(kProgressText, "");
}

// The text is set before the callback runs, so a window that redraws there shows the new text
// while OnOk is still working.
void InstallerDialog::Show(platform::DialogControls& dialog, const std::string& text) {
  dialog.SetText(kProgressText, text);
  if (context_.showProgress) context_.showProgress();
}

int InstallerDialog::OnOk(platform::DialogControls& dialog) {
  // The files are read from the origin by path: the process's working
  // directory is never changed.
  const std::string origin = Absolute(dialog.GetText(kOriginEdit), context_.paths);
  std::string destination = dialog.GetText(kDestinationEdit);
  // Normalized in place before the loop, since subdirectories and the program name are later
  // appended to it without a separator.
  shell::NormalizeDirectory(destination, context_.paths);

  // A file that fails does not stop the loop: each file gets an entry in installed_, and the
  // failures are counted afterwards.
  for (const DistributionFile& file : kDistributionFiles) {
    std::string application = destination + std::string(file.subdirectory);
    shell::NormalizeDirectory(application, context_.paths);
    const std::string name(file.name);
    InstallLocation location = FindInstallLocation(name, file.shared, application, context_.shared);
    // The application directory was normalized above; a shared file takes its directory from the
    // location found, so that one is normalized here.
    if (file.shared) shell::NormalizeDirectory(location.destinationDirectory, context_.paths);
    // The final slash is taken off first so that adding "/" does not double it.
    const std::string shown = WithoutFinalSlash(location.destinationDirectory) + "/" + name;
    Show(dialog, "Installation de: " + shown);
    installed_.push_back({shown, InstallFile(origin, name, location)});
    Show(dialog, FateText(installed_.back()));
  }

  // Stored before it is sent, so groupCommand() also returns it when there is no menu or the
  // command had no effect. It is sent even if some files were skipped.
  groupCommand_ = GroupCommandFor(destination);
  const bool menuAdded = context_.groups != nullptr && context_.groups->Execute(groupCommand_);
  summary_ = Summarize(installed_, menuAdded);
  // The summary stays in the dialog behind the box that the user closes.
  Show(dialog, (summary_.succeeded() ? "Installation terminée: " : "Installation incomplète: ") +
                   CountsText(summary_));
  // Without a `ui` only the box is missing: the summary, the progress text and the return value
  // are the same.
  if (context_.ui != nullptr) context_.ui->ShowMessage(SummaryMessage(installed_, summary_, destination));
  return summary_.succeeded() ? 0 : 1;
}

}  // namespace talvoret::install
