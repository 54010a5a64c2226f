// SPDX-License-Identifier: GPL-3.0-or-later
// The installer's dialog with real widgets on the offscreen platform: the
// distribution set installed into a temporary home, then the installed
// program's start-up reading the lists and the bank it finds there.

#include "installer/installer_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/application.h"
#include "app/application_insides.h"
#include "install/installer_dialog.h"
#include "platform/files.h"
#include "platform/program_group.h"
#include "support/app_fakes.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"

namespace talvoret::installer {
namespace {

using talvoret::testing::NoDialogs;

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::string bytes;
  platform::ReadWholeFile(path.string(), &bytes);
  return bytes;
}

// The distribution set, from what the build made.
void MakeDistributionSet(const fs::path& build, const fs::path& origin) {
  fs::create_directories(origin);
  const fs::path share = build / "packaging/share";
  fs::copy_file(build / "talvoret", origin / "talvoret");
  fs::copy_file(share / "TALVORET.BNK/MIRVO.BNK", origin / "MIRVO.BNK");
  fs::copy_file(share / "TALVORET.MOD", origin / "TALVORET.MOD");
  fs::copy_file(share / "TALVORET.SRV", origin / "TALVORET.SRV");
  std::ofstream(origin / "org.talvoret.Talvoret.svg")
      << "<svg xmlns=\"http://www.w3.org/2000/svg\"><!-- @(#)talvoret 0.1.0 --></svg>";
}

class InstallerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("TALVORET_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    origin_ = fs::path(dir_.path()) / "disk1";
    MakeDistributionSet(build, origin_);
    fs::create_directories(home_);
  }

  install::InstallerContext Context() {
    install::InstallerContext context;
    context.paths = {(fs::path(dir_.path()) / "elsewhere").string(), home_.string()};
    context.shared = {(home_ / ".local/share/icons/hicolor/scalable/apps").string(), {}};
    context.groups = &groups_;
    return context;
  }

  testing::TempDir dir_;
  fs::path origin_;
  fs::path home_ = fs::path(dir_.path()) / "home";
  platform::ProgramGroups groups_{{(home_ / ".config").string(), (home_ / ".local/share").string()},
                                  platform::ItemAction::Run};
};

TEST_F(InstallerWindowTest, OkInstallsASetThatTheProgramStartsFrom) {
  InstallerWindow window(Context());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Installation de Talvoret Windows"));
  window.controls().SetText(install::kOriginEdit, origin_.string() + "/");
  EXPECT_EQ(window.controls().GetText(install::kDestinationEdit), (home_ / "TALVORET/").string());
  // The user presses OK once the dialog runs.
  QTimer::singleShot(0, &window,
                     [&window] { window.controls().As<QPushButton>(install::kOkButton)->click(); });
  EXPECT_EQ(window.exec(), 0);

  const fs::path installed = home_ / "TALVORET";
  EXPECT_EQ(Read(installed / "talvoret"), Read(origin_ / "talvoret"));
  EXPECT_NE(fs::status(installed / "talvoret").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_TRUE(fs::exists(installed / "TALVORET.BNK/MIRVO.BNK"));
  const std::string entry =
      Read(groups_.DesktopFilePath("Talvoret Windows", (installed / "talvoret").string()));
  EXPECT_NE(entry.find("\nPath=" + installed.string() + "\n"), std::string::npos);

  // The installed program's start-up, in the directory the menu item gives.
  std::ofstream(fs::path(dir_.path()) / "talvoret.ini")
      << "[Comm]\nType=80\nPort=1\nModem=Hayes compatible\n[Service]\nNom=MIRVO\n";
  testing::FakeUi ui;
  NoDialogs dialogs;
  app::Options options;
  options.dataDirectory = installed.string();
  options.settingsPath = (fs::path(dir_.path()) / "talvoret.ini").string();
  options.secretKeyPath = (fs::path(dir_.path()) / "secret.key").string();
  options.menuLocations = groups_.locations();
  options.waitForAboutBox = false;
  app::Application application({ui, dialogs, dialogs, nullptr, false, {}}, options);
  application.Startup();
  EXPECT_NE(Insides(application).services().FindService("MIRVO"), nullptr);
  EXPECT_GE(Insides(application).modems().FindModem("Hayes compatible"), 0);
  EXPECT_GT(Insides(application).bank().EntryCount(), 1u);
}

TEST_F(InstallerWindowTest, AnnulerAndTheCloseBoxInstallNothing) {
  for (bool closeBox : {false, true}) {
    InstallerWindow window(Context());
    QTimer::singleShot(0, &window, [&window, closeBox] {
      if (closeBox) {
        window.close();
      } else {
        window.controls().As<QPushButton>(install::kCancelButton)->click();
      }
    });
    EXPECT_EQ(window.exec(), -1);
    EXPECT_FALSE(fs::exists(home_ / "TALVORET"));
    EXPECT_FALSE(fs::exists(home_ / ".config"));
  }
}

}  // namespace
}  // namespace talvoret::installer
