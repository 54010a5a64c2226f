// SPDX-License-Identifier: GPL-3.0-or-later
// talvoret-install: installs Talvoret from the distribution set in the
// current directory into a directory of the user's (by default ~/TALVORET/)
// and adds it to the desktop menu. One dialog; everything happens on OK.
// The exit status is 0 whatever happened, as the installer reports nothing;
// what it did to each file is also written to standard error.

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "install/installer_dialog.h"
#include "installer/installer_window.h"
#include "platform/program_group.h"
#include "shell/normalize_directory.h"
#include "ui/program_options.h"
#include "platform/files.h"

namespace {

using namespace talvoret;

constexpr std::string_view kIconsSubdirectory = "/icons/hicolor/scalable/apps";

// The icon theme directories of the XDG base directory rules: the user's
// first ($XDG_DATA_HOME, or ~/.local/share), then $XDG_DATA_DIRS.
install::SharedPlaces SharedPlacesFor(const platform::Environment& environment) {
  install::SharedPlaces places;
  const std::string userData =
      environment.dataHome.empty() ? std::string("/.local/share") : environment.dataHome;
  places.userDirectory = userData + std::string(kIconsSubdirectory);
  std::stringstream dirs(!environment.dataDirs.empty()
                             ? environment.dataDirs
                             : std::string("/usr/local/share:/usr/share"));
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && dir.front() == '/') {
      places.searchDirectories.push_back(dir + std::string(kIconsSubdirectory));
    }
  }
  return places;
}

const char* ResultWord(install::InstallResult result) {
  switch (result) {
    case install::InstallResult::Installed:
      return "installé";
    case install::InstallResult::KeptNewer:
      return "conservé (version plus récente)";
    case install::InstallResult::KeptUserData:
      return "conservé (fichier de l'utilisateur)";
    case install::InstallResult::SourceUnreadable:
      return "ignoré (illisible)";
    case install::InstallResult::Failed:
      return "ignoré (copie impossible)";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  talvoret::platform::TreatFileSizeLimitAsWriteFailure();
  const ui::ProgramIdentity identity{
      QStringLiteral("talvoret-install"), QStringLiteral(TALVORET_VERSION),
      QStringLiteral("Installation de Talvoret depuis le répertoire courant")};
  ui::AnswerInformationOptions(argc, argv, identity, {});
  QApplication qt(argc, argv);
  ui::SetProgramIdentity(identity);
  QCommandLineParser parser;
  parser.setApplicationDescription(identity.description);
  parser.addHelpOption();
  parser.addVersionOption();
  parser.process(qt);

  // The environment is read here, once, and handed down.
  install::InstallerContext context;
  const platform::Environment environment = platform::Environment::FromProcess();
  context.paths = shell::PathContext::From(environment);
  context.shared = SharedPlacesFor(environment);
  std::optional<platform::ProgramGroups> groups;
  if (auto locations = platform::MenuLocationsFor(environment)) {
    groups.emplace(*locations, platform::ItemAction::Run);
    context.groups = &*groups;
  }

  installer::InstallerWindow window(std::move(context));
  window.exec();
  for (const install::InstalledFile& file : window.dialog().installed()) {
    std::fprintf(stderr, "talvoret-install: %s: %s\n", file.path.c_str(), ResultWord(file.result));
  }
  return 0;
}
