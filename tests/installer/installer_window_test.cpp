// SPDX-License-Identifier: GPL-3.0-or-later
// The installer's dialog with real widgets on the offscreen platform: the
// distribution set installed into a temporary home, each file's fate and the
// summary box that the user closes, then the installed program's start-up
// reading the lists and the bank it finds there.

#include "installer/installer_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/application_insides.h"
#include "install/installer_dialog.h"
#include "platform/files.h"
#include "platform/program_group.h"
#include "support/app_fakes.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"
#include "ui/icons.h"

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

  // The user clicks OK with the mouse, once the dialog runs, and reads the
  // summary box (handed to `read` while it is up) before closing it with
  // `close`: a click on its button, or the keyboard. exec()'s result.
  int InstallWithTheMouse(InstallerWindow& window, const std::function<void(QMessageBox&)>& read,
                          const std::function<void(QMessageBox&)>& close) {
    int boxes = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      ++boxes;
      // The dialog is still there behind the box.
      EXPECT_TRUE(window.isVisible());
      read(*box);
      close(*box);
    });
    user.start(10);
    QTimer::singleShot(0, &window, [&window] {
      QTest::mouseClick(window.controls().As<QPushButton>(install::kOkButton), Qt::LeftButton);
    });
    const int result = window.exec();
    EXPECT_EQ(boxes, 1);
    return result;
  }

  static void ClickOk(QMessageBox& box) {
    QAbstractButton* ok = box.defaultButton();
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
  }

  testing::TempDir dir_;
  ui::Icons icons_;
  fs::path origin_;
  fs::path home_ = fs::path(dir_.path()) / "home";
  platform::ProgramGroups groups_{{(home_ / ".config").string(), (home_ / ".local/share").string()},
                                  platform::ItemAction::Run};
};

TEST_F(InstallerWindowTest, OkInstallsASetThatTheProgramStartsFrom) {
  InstallerWindow window(Context(), icons_);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Installation de Talvoret Windows"));
  window.controls().SetText(install::kOriginEdit, origin_.string() + "/");
  EXPECT_EQ(window.controls().GetText(install::kDestinationEdit), (home_ / "TALVORET/").string());
  EXPECT_EQ(InstallWithTheMouse(window, [](QMessageBox&) {}, ClickOk), 0);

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
    InstallerWindow window(Context(), icons_);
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

// The window wears the program's icon, as the desktop program's windows do.
TEST_F(InstallerWindowTest, TheWindowHasTheProgramsIcon) {
  InstallerWindow window(Context(), icons_);
  ASSERT_FALSE(window.windowIcon().isNull());
  EXPECT_EQ(window.windowIcon().pixmap(32).toImage(), icons_.application().pixmap(32).toImage());
}

// Each file's fate is drawn in control 103 as it goes; the summary stays
// there and in a box that the user closes before the window goes. A file
// that was not installed is told, not counted as installed, and the dialog
// ends with 1.
TEST_F(InstallerWindowTest, EachFilesFateAndTheSummaryAreShownUntilTheUserClosesTheBox) {
  struct Case {
    const char* label;
    bool removeBank;
    bool withKeyboard;
    int result;
    QMessageBox::Icon icon;
    std::string summary;  // control 103 at the end
    std::string said;     // in the box
  } cases[] = {
      {"AllInstalled", false, false, 0, QMessageBox::Information,
       "Installation terminée: 5 fichiers installés, 0 remplacé, 0 conservé, 0 ignoré",
       "L'installation est terminée: 5 fichiers installés, 0 remplacé, 0 conservé, 0 ignoré."},
      {"BankMissing", true, true, 1, QMessageBox::Warning,
       "Installation incomplète: 4 fichiers installés, 0 remplacé, 0 conservé, 1 ignoré",
       "Ignoré: " + (home_ / "TALVORET/TALVORET.BNK/MIRVO.BNK").string() +
           " (illisible dans l'origine)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(home_);
    fs::create_directories(home_);
    if (c.removeBank) fs::remove(origin_ / "MIRVO.BNK");

    std::vector<std::string> drawn;
    InstallerWindow* shown = nullptr;
    install::InstallerContext context = Context();
    context.showProgress = [&] {
      drawn.push_back(shown->controls().As<QLabel>(install::kProgressText)->text().toStdString());
    };
    InstallerWindow window(context, icons_);
    shown = &window;
    window.controls().SetText(install::kOriginEdit, origin_.string() + "/");
    QString boxText;
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    QString boxTitle;
    QString behind;
    const auto read = [&](QMessageBox& box) {
      boxText = box.text();
      boxIcon = box.icon();
      boxTitle = box.windowTitle();
      behind = window.controls().As<QLabel>(install::kProgressText)->text();
    };
    const auto close = [&](QMessageBox& box) {
      if (c.withKeyboard) {
        QTest::keyClick(&box, Qt::Key_Return);
      } else {
        ClickOk(box);
      }
    };
    EXPECT_EQ(InstallWithTheMouse(window, read, close), c.result);

    ASSERT_EQ(drawn.size(), 11u);
    EXPECT_EQ(drawn[0], "Installation de: " + (home_ / "TALVORET/talvoret").string());
    EXPECT_EQ(drawn[1], "Installé: " + (home_ / "TALVORET/talvoret").string());
    EXPECT_EQ(drawn[10], c.summary);
    EXPECT_EQ(behind.toStdString(), c.summary);
    EXPECT_EQ(boxTitle, QStringLiteral("Installation de Talvoret Windows"));
    EXPECT_EQ(boxIcon, c.icon);
    EXPECT_TRUE(boxText.contains(QString::fromStdString(c.said))) << boxText.toStdString();
  }
}

}  // namespace
}  // namespace talvoret::installer
