// SPDX-License-Identifier: GPL-3.0-or-later
// talvoret-install: installs Talvoret from the distribution set in the
// current directory into a directory of the user's (by default ~/TALVORET/)
// and adds it to the desktop menu. One dialog; everything happens on OK.
// Each file's fate is shown as it goes and written to standard error, and a
// summary box ends the installation; the exit status says whether every file
// is in place (0), something was not installed (1) or the user cancelled (2).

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
#include "ui/icons.h"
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

// The exit statuses, as the manual page gives them.
constexpr int kExitInstalled = 0;
constexpr int kExitIncomplete = 1;
constexpr int kExitCancelled = 2;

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

  ui::Icons icons(qt.devicePixelRatio());
  QApplication::setWindowIcon(icons.application());
  installer::InstallerWindow window(std::move(context), icons);
  const int result = window.exec();
  for (const install::InstalledFile& file : window.dialog().installed()) {
    std::fprintf(stderr, "talvoret-install: %s\n", install::FateText(file).c_str());
  }
  if (result < 0) return kExitCancelled;
  const install::InstallSummary& summary = window.dialog().summary();
  if (!summary.menuAdded) {
    std::fprintf(stderr, "talvoret-install: l'entrée du menu du bureau n'a pas pu être ajoutée\n");
  }
  std::fprintf(stderr, "talvoret-install: %s\n", install::CountsText(summary).c_str());
  return summary.succeeded() ? kExitInstalled : kExitIncomplete;
}
