// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "install/installer_dialog.h"
#include "install/versioned_install.h"
#include "platform/dialog_controls.h"
#include "platform/program_group.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"

namespace talvoret::install {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, so a match with real content also proves that the file
// exists.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the missing parent directories and replaces old content. The temporary stream is closed at
// the end of the statement, so the next line can already read the bytes.
void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Builds a false executable around one version mark: the ELF signature, "@(#)talvoret 1.1" for
// example, then a zero byte after the version. The lengths 6 and 5 are passed because std::string
// would otherwise stop at the first zero byte. The first literal is cut since "E" after "\x7f"
// would count as another hexadecimal digit.
std::string Program(const char* version) {
  return std::string(
             "\x7f"
             "ELF\0\0",
             6) +
         "@(#)talvoret " + version + std::string("\0code", 5);
}

// The version rules of one file: what is installed, what the set brings.
struct RuleCase {
  const char* label;
  std::string installed;  // "" for no copy
  std::string incoming;
  InstallResult result;
  bool replaced;
};

class InstallRuleTest : public ::testing::TestWithParam<RuleCase> {};

// Plants the two copies, looks the location up and then installs, in that order, because
// FindInstallLocation reports in currentDirectory whether a copy was already there.
TEST_P(InstallRuleTest, ReplacesOnlyWhenNothingIsLost) {
  const RuleCase& c = GetParam();
  testing::TempDir dir;
  Write(dir / "origin/talvoret", c.incoming);
  if (!c.installed.empty()) Write(dir / "dest/talvoret", c.installed);
  fs::create_directories(dir / "dest");
  const InstallLocation location = FindInstallLocation("talvoret", false, dir / "dest", {});
  EXPECT_EQ(location.currentDirectory, c.installed.empty() ? "" : dir / "dest/");

  EXPECT_EQ(InstallFile(dir / "origin", "talvoret", location), c.result);
  EXPECT_EQ(Read(dir / "dest/talvoret"), c.replaced ? c.incoming : c.installed);
  // No temporary copy is left beside it.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "dest")) ++files;
  EXPECT_EQ(files, 1u);
}

// The cases fix the order of versions: 1.0.9 is older than 1.1, and 1.1.0 equals 1.1. The added
// "old" makes the equal copy's bytes differ, so its replacement can be seen. When neither file has
// a version mark, the installed one is the user's data and is kept; when only the incoming one has
// a mark, it replaces the other.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallRuleTest,
    ::testing::Values(
        RuleCase{"NoCopy", "", Program("1.1"), InstallResult::Installed, true},
        RuleCase{"OlderCopy", Program("1.0.9"), Program("1.1"), InstallResult::Replaced, true},
        RuleCase{"EqualCopy", Program("1.1.0") + "old", Program("1.1"), InstallResult::Replaced,
                 true},
        RuleCase{"NewerCopy", Program("1.2"), Program("1.1"), InstallResult::KeptNewer, false},
        RuleCase{"UnversionedCopy", "plain", Program("1.1"), InstallResult::Replaced, true},
        RuleCase{"UsersDataFile", "my services", "distribution services",
                 InstallResult::KeptUserData, false},
        RuleCase{"NewDataFile", "", "distribution services", InstallResult::Installed, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(InstallFileTest, AMissingSourceIsSkippedAndTheCopyKeepsThePermissions) {
  testing::TempDir dir;
  fs::create_directories(dir / "dest");
  const InstallLocation location{"", dir / "dest/"};
  EXPECT_EQ(InstallFile(dir / "origin", "talvoret", location), InstallResult::SourceUnreadable);
  EXPECT_FALSE(fs::exists(dir / "dest/talvoret"));

  Write(dir / "origin/talvoret", Program("1.0"));
  fs::permissions(dir / "origin/talvoret", fs::perms::owner_all);
  EXPECT_EQ(InstallFile(dir / "origin", "talvoret", location), InstallResult::Installed);
  EXPECT_NE(fs::status(dir / "dest/talvoret").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  Write(dir / "origin/TALVORET.SRV", "services");
  fs::permissions(dir / "origin/TALVORET.SRV", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(InstallFile(dir / "origin", "TALVORET.SRV", location), InstallResult::Installed);
  // Compared whole, not bit by bit: a private file must not gain rights for the group or for
  // others when it is copied.
  EXPECT_EQ(fs::status(dir / "dest/TALVORET.SRV").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

// Links are never followed: not in the distribution set (a bank that points
// at /etc/passwd), not as the destination directory (written through).
TEST(InstallFileTest, LinksInTheSetOrAsTheDestinationAreRefused) {
  testing::TempDir dir;
  Write(dir / "secret", "root:x:0:0");
  fs::create_directories(dir / "origin");
  fs::create_symlink(dir / "secret", dir / "origin/MIRVO.BNK");
  fs::create_directories(dir / "dest");
  // The link's target exists and can be read, so the refusal comes from the link itself and not
  // from a failed open.
  EXPECT_EQ(InstallFile(dir / "origin", "MIRVO.BNK", {"", dir / "dest/"}),
            InstallResult::SourceUnreadable);
  EXPECT_FALSE(fs::exists(dir / "dest/MIRVO.BNK"));

  Write(dir / "origin/TALVORET.MOD", "modems");
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "dest/TALVORET.BNK");
  // Here the source is an ordinary file and only the directory is a link. The result is Failed
  // rather than SourceUnreadable, which tells the two sides apart.
  EXPECT_EQ(InstallFile(dir / "origin", "TALVORET.MOD", {"", dir / "dest/TALVORET.BNK/"}),
            InstallResult::Failed);
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(InstallFileTest, ASharedFileGoesBesideAnInstalledCopyOrToTheUsersDirectory) {
  testing::TempDir dir;
  const SharedPlaces shared{dir / "user", {dir / "system"}};
  // With no copy in either place, the shared file goes to the user's directory and not to the
  // application's own, although that is the directory passed in.
  InstallLocation location = FindInstallLocation("icon.svg", true, dir / "app", shared);
  EXPECT_EQ(location.destinationDirectory, dir / "user/");
  EXPECT_EQ(location.currentDirectory, "");

  Write(dir / "system/icon.svg", "old");
  // The copy just written changes the answer: both members now name the directory that holds it,
  // so it would be updated in place.
  location = FindInstallLocation("icon.svg", true, dir / "app", shared);
  EXPECT_EQ(location.currentDirectory, dir / "system/");
  EXPECT_EQ(location.destinationDirectory, dir / "system/");
}

// The whole dialog on a distribution set in a temporary home.
class InstallerTest : public ::testing::Test {
 protected:
  // A set of five files: a program and an icon that bear a version mark, and three data files that
  // bear none. The rules tested above therefore let the first two be replaced and keep the user's
  // copies of the others. home/TALVORET is not made here, so a test can tell whether the dialog
  // made it.
  void SetUp() override {
    origin_ = dir_ / "disk1";
    Write(origin_ + "/talvoret", Program("0.1.0"));
    Write(origin_ + "/MIRVO.BNK", "bank");
    Write(origin_ + "/TALVORET.MOD", "modems");
    Write(origin_ + "/TALVORET.SRV", "services");
    Write(origin_ + "/org.talvoret.Talvoret.svg", "<svg><!-- @(#)talvoret 0.1.0 --></svg>");
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "elsewhere");
  }

  // The places for icons and menu entries lie under the temporary home, and the empty list of
  // system directories keeps an icon installed on the host from being found. The context only
  // points to groups_, which therefore has to outlive the dialog.
  InstallerContext Context(const std::string& current) {
    InstallerContext context;
    context.paths = {current, dir_ / "home"};
    context.shared = {dir_ / "home/.local/share/icons/hicolor/scalable/apps", {}};
    context.groups = &groups_;
    return context;
  }

  testing::TempDir dir_;
  std::string origin_;
  // Declared after dir_, because members are initialised in the order of declaration and this one
  // builds its paths from dir_.
  platform::ProgramGroups groups_{{dir_ / "home/.config", dir_ / "home/.local/share"},
                                  platform::ItemAction::Run};
  platform::MemoryControls controls_;
};

TEST_F(InstallerTest, OriginIsShownWithAFinalSlashUnlessItIsTheRoot) {
  struct Case {
    std::string current, shown;
  } cases[] = {{"/", "/"}, {origin_, origin_ + "/"}, {origin_ + "/", origin_ + "/"}};
  for (const Case& c : cases) {
    InstallerDialog dialog(Context(c.current));
    dialog.OnInit(controls_);
    EXPECT_EQ(controls_.GetText(kOriginEdit), c.shown);
    EXPECT_EQ(controls_.GetText(kDestinationEdit), dir_ / "home/TALVORET/");
  }
}

TEST_F(InstallerTest, OkInstallsTheSetFromTheOriginWhateverTheCurrentDirectory) {
  // The dialog starts in a directory that holds no set, so the files can come only from the text
  // of the origin field.
  InstallerDialog dialog(Context(dir_ / "elsewhere"));
  dialog.OnInit(controls_);
  controls_.SetText(kOriginEdit, origin_ + "/");
  controls_.SetText(kDestinationEdit, "TALVORET");  // relative: under the current directory
  EXPECT_EQ(dialog.OnOk(controls_), 0);

  const std::string destination = dir_ / "elsewhere/TALVORET/";
  EXPECT_EQ(Read(destination + "talvoret"), Program("0.1.0"));
  EXPECT_EQ(Read(destination + "TALVORET.BNK/MIRVO.BNK"), "bank");
  EXPECT_EQ(Read(destination + "TALVORET.MOD"), "modems");
  EXPECT_EQ(Read(destination + "TALVORET.SRV"), "services");
  EXPECT_TRUE(fs::exists(dir_ / "home/.local/share/icons/hicolor/scalable/apps/"
                                "org.talvoret.Talvoret.svg"));
  EXPECT_EQ(controls_.GetText(kProgressText),
            "Installation terminée: 5 fichiers installés, 0 remplacé, 0 conservé, 0 ignoré");

  EXPECT_EQ(dialog.groupCommand(), "[CreateGroup(\"Talvoret Windows\")][AddItem(\"" + destination +
                                       "talvoret\",\"Talvoret Windows\")]");
  const std::string entry =
      Read(groups_.DesktopFilePath("Talvoret Windows", destination + "talvoret"));
  EXPECT_NE(entry.find("\nName=Talvoret Windows\n"), std::string::npos);
  // The "/" binds tighter than the "+", so the path is joined first and "\nPath=" is put in front
  // of it. The expected value has no final slash, unlike the directory in the command above.
  EXPECT_NE(entry.find("\nPath=" + dir_ / "elsewhere/TALVORET\n"), std::string::npos);
}

TEST_F(InstallerTest, ASecondInstallationKeepsTheUsersListsAndBank) {
  InstallerDialog first(Context(origin_));
  first.OnInit(controls_);
  first.OnOk(controls_);
  const std::string destination = dir_ / "home/TALVORET/";
  Write(destination + "TALVORET.SRV", "my services and passwords");
  Write(destination + "TALVORET.BNK/MIRVO.BNK", "my catalogue");
  Write(origin_ + "/talvoret", Program("0.2.0"));

  InstallerDialog second(Context(origin_));
  second.OnInit(controls_);
  EXPECT_EQ(second.OnOk(controls_), 0);
  EXPECT_EQ(Read(destination + "TALVORET.SRV"), "my services and passwords");
  EXPECT_EQ(Read(destination + "TALVORET.BNK/MIRVO.BNK"), "my catalogue");
  EXPECT_EQ(Read(destination + "talvoret"), Program("0.2.0"));
  const auto& installed = second.installed();
  // The list follows the order program, bank, modems, services, icon. TALVORET.MOD at index 2 was
  // not edited, yet it counts as the user's because it bears no version mark.
  ASSERT_EQ(installed.size(), 5u);
  EXPECT_EQ(installed[0].result, InstallResult::Replaced);
  EXPECT_EQ(installed[1].result, InstallResult::KeptUserData);
  EXPECT_EQ(installed[2].result, InstallResult::KeptUserData);
  EXPECT_EQ(installed[3].result, InstallResult::KeptUserData);
  EXPECT_EQ(installed[4].result, InstallResult::Replaced);  // equal version replaces
}

TEST_F(InstallerTest, ProgressSaysWhichFileIsInstalledAndWhichIsKept) {
  InstallerContext context = Context(origin_);
  std::vector<std::string> texts;
  // Set before the dialog receives the context. Each call copies the text of the moment, which
  // gives a history that the control itself does not keep.
  context.showProgress = [&] { texts.push_back(controls_.GetText(kProgressText)); };
  Write(dir_ / "home/TALVORET/TALVORET.MOD", "mine");
  InstallerDialog dialog(context);
  dialog.OnInit(controls_);
  dialog.OnOk(controls_);
  const std::string destination = dir_ / "home/TALVORET";
  const std::string icons = dir_ / "home/.local/share/icons/hicolor/scalable/apps";
  const std::vector<std::string> expected{
      "Installation de: " + destination + "/talvoret",
      "Installé: " + destination + "/talvoret",
      "Installation de: " + destination + "/TALVORET.BNK/MIRVO.BNK",
      "Installé: " + destination + "/TALVORET.BNK/MIRVO.BNK",
      "Installation de: " + destination + "/TALVORET.MOD",
      "Conservé: " + destination + "/TALVORET.MOD (fichier existant de l'utilisateur)",
      "Installation de: " + destination + "/TALVORET.SRV",
      "Installé: " + destination + "/TALVORET.SRV",
      "Installation de: " + icons + "/org.talvoret.Talvoret.svg",
      "Installé: " + icons + "/org.talvoret.Talvoret.svg",
      "Installation terminée: 4 fichiers installés, 0 remplacé, 1 conservé, 0 ignoré",
  };
  // Two texts for each of the five files and one summary make 11. Comparing whole vectors also
  // fixes their order.
  EXPECT_EQ(texts, expected);
}

TEST_F(InstallerTest, AMissingFileIsSkippedAndTheNextOneInstalled) {
  fs::remove(origin_ + "/MIRVO.BNK");
  InstallerDialog dialog(Context(origin_));
  dialog.OnInit(controls_);
  dialog.OnOk(controls_);
  EXPECT_EQ(dialog.installed()[1].result, InstallResult::SourceUnreadable);
  EXPECT_TRUE(fs::exists(dir_ / "home/TALVORET/TALVORET.MOD"));
  // The bank's directory is made even though the one file meant for it is missing.
  EXPECT_TRUE(fs::is_directory(dir_ / "home/TALVORET/TALVORET.BNK"));
}

// The summary counts what really happened to each file and to the menu:
// a file that was not written is never counted as installed.
TEST_F(InstallerTest, TheSummaryTellsWhatBecameOfEachFileAndOfTheMenu) {
  const std::string destination = dir_ / "home/TALVORET/";
  struct Case {
    const char* label;
    std::function<void()> arrange;
    bool withMenu;
    int result;
    platform::Icon icon;
    std::string counts;
    std::vector<std::string> said;  // lines the box holds
  } cases[] = {
      {"FirstInstallation", [] {}, true, 0, platform::Icon::Information,
       "5 fichiers installés, 0 remplacé, 0 conservé, 0 ignoré",
       {"Talvoret Windows est installé dans " + destination + " et dans le menu du bureau."}},
      {"AgainOverTheUsersFiles",
       [&] {
         // Three files are in place beforehand: the older program is replaced (0.0.9 by 0.1.0),
         // and the two lists without a mark are kept. The bank and the icon are new, which gives
         // the counts 2, 1, 2 and 0.
         Write(destination + "talvoret", Program("0.0.9"));
         Write(destination + "TALVORET.MOD", "mine");
         Write(destination + "TALVORET.SRV", "mine");
       },
       true, 0, platform::Icon::Information,
       "2 fichiers installés, 1 remplacé, 2 conservés, 0 ignoré", {}},
      {"AMissingAndAnUnwritableFile",
       [&] {
         // The two failures have different reasons but both count as ignored, and the other three
         // files are still installed.
         fs::remove(origin_ + "/MIRVO.BNK");
         // A directory where the modem list would go: it cannot be written.
         fs::create_directories(destination + "TALVORET.MOD/inside");
       },
       true, 1, platform::Icon::Exclamation,
       "3 fichiers installés, 0 remplacé, 0 conservé, 2 ignorés",
       {"L'installation a échoué pour ces fichiers:\nIgnoré: ",
        "Ignoré: " + destination + "TALVORET.BNK/MIRVO.BNK (illisible dans l'origine)",
        "Ignoré: " + destination + "TALVORET.MOD (copie impossible)"}},
      {"NoDesktopMenu", [] {}, false, 1, platform::Icon::Exclamation,
       "5 fichiers installés, 0 remplacé, 0 conservé, 0 ignoré",
       {"L'entrée \"Talvoret Windows\" n'a pas pu être ajoutée au menu du bureau.\n\n5 "}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from an empty home. The bank is written again because the third case
    // removes it from the set that all cases share.
    fs::remove_all(dir_ / "home");
    fs::create_directories(dir_ / "home");
    Write(origin_ + "/MIRVO.BNK", "bank");
    c.arrange();
    testing::FakeUi ui;
    InstallerContext context = Context(origin_);
    // Without groups no menu entry can be added, which makes the result 1 although all five files
    // were installed.
    if (!c.withMenu) context.groups = nullptr;
    context.ui = &ui;
    InstallerDialog dialog(context);
    dialog.OnInit(controls_);
    EXPECT_EQ(dialog.OnOk(controls_), c.result);
    EXPECT_EQ(dialog.summary().succeeded(), c.result == 0);

    EXPECT_EQ(controls_.GetText(kProgressText),
              (c.result == 0 ? "Installation terminée: " : "Installation incomplète: ") + c.counts);
    ASSERT_EQ(ui.messages.size(), 1u);
    const platform::Message& box = ui.messages[0];
    EXPECT_EQ(box.caption, "Installation de Talvoret Windows");
    EXPECT_EQ(box.icon, c.icon);
    EXPECT_EQ(box.owner, platform::Owner::MainWindow);
    EXPECT_NE(box.text.find(c.counts + "."), std::string::npos) << box.text;
    for (const std::string& line : c.said) {
      EXPECT_NE(box.text.find(line), std::string::npos) << line << "\n in: " << box.text;
    }
    // The capital matters: the counts contain "ignoré" in lower case even on success, while the
    // lines about single files begin with "Ignoré".
    if (c.result == 0) {
      EXPECT_EQ(box.text.find("Ignoré"), std::string::npos);
    }
  }
}

TEST(InstallSummaryTest, CountsAreWrittenInFrenchSingularOrPlural) {
  struct Case {
    InstallSummary summary;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0, true}, "0 fichier installé, 0 remplacé, 0 conservé, 0 ignoré"},
      {{1, 1, 1, 1, true}, "1 fichier installé, 1 remplacé, 1 conservé, 1 ignoré"},
      {{2, 3, 4, 5, true}, "2 fichiers installés, 3 remplacés, 4 conservés, 5 ignorés"},
  };
  // Each word agrees with its own number. 0 takes the singular as 1 does, and the plural starts at
  // 2.
  for (const Case& c : cases) EXPECT_EQ(CountsText(c.summary), c.text);
}

TEST_F(InstallerTest, AnnulerInstallsNothingAndWritesNoMenu) {
  InstallerDialog dialog(Context(origin_));
  dialog.OnInit(controls_);
  // OnInit has run by then, so the checks below also show that preparing the dialog writes
  // nothing.
  EXPECT_EQ(dialog.OnCancel(), -1);
  EXPECT_FALSE(fs::exists(dir_ / "home/TALVORET"));
  EXPECT_FALSE(fs::exists(dir_ / "home/.config"));
  EXPECT_FALSE(fs::exists(dir_ / "home/.local"));
  EXPECT_TRUE(dialog.groupCommand().empty());
}

}  // namespace
}  // namespace talvoret::install
