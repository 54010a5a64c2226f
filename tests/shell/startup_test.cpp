// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/clock.h"
#include "shell_fakes.h"

namespace talvoret {
namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

// Checks the order in which the shell calls its subsystems at start-up, when a service is chosen
// and at shutdown. The fixture ties one temporary directory, settings path, Settings object and
// set of fakes together; a test prepares the file and the scripted answers, builds a shell and
// compares the log. Shutdown tests clear the log after Startup so that only the closing calls are
// compared. Settings and fakes outlive the shells, so a second shell in the same test starts from
// what the first left in them.
class ShellSequence : public ::testing::Test {
 protected:
  void WriteIni(const std::string& text) { std::ofstream(path) << text; }

  // Only builds the shell; nothing runs until the test calls it. Without an argument the fakes
  // supply their logging wait.
  std::unique_ptr<shell::Shell> MakeShell(std::function<void(int16_t)> wait = {}) {
    return std::make_unique<shell::Shell>(settings, fakes.Parts(std::move(wait)), path,
                                          shell::PathContext{dir.path(), dir.path()});
  }

  testing::TempDir dir;
  // Member order matters: path is built from dir, and fakes binds to settings, so each must come
  // after what it uses.
  std::string path = dir / "talvoret.ini";
  shell::Settings settings;
  testing::ShellFakes fakes{settings};
};

TEST_F(ShellSequence, StartupOfAConfiguredMinitel) {
  WriteIni("[Comm]\nType=16\n[Service]\nNom=MIRVO\n");
  // Two services share a name. The first one's bank is expected, and "OpenBank SECOND" would show
  // that the search ran on.
  fakes.services = {{"Autre", "AUTRE"}, {"MIRVO", "MIRVO"}, {"MIRVO", "SECOND"}};
  MakeShell()->Startup();
  // Type 16 uses no modem, so LoadModemList and SelectModem do not appear.
  EXPECT_EQ(fakes.log,
            (Log{"ConnectProgramManager", "ShowAboutBox", "Wait 4", "CloseAboutBox", "InitBank",
                 "LoadServiceDirectory", "OpenBank MIRVO", "CreateMainWindow", "ShowFolder 0"}));
  EXPECT_EQ(settings.ClientMachine, "PC");
  EXPECT_EQ(settings.ClientSystem, "Windows");
}

TEST_F(ShellSequence, FirstRunIgnoresTheLinkKeysAndAsksForAService) {
  // Type=0 makes this a first run although the file exists. The other link keys hold values that
  // would show up below if they were read.
  WriteIni("[Comm]\nType=0\nPort=5\nPrefix=9\nModem=X\nDC=1\n[Service]\nNom=Inconnu\n");
  fakes.services = {{"MIRVO", "MIRVO"}};
  // "Inconnu" is not among the services, so the directory dialog opens. The script picks a known
  // name, and the answer 0 lets start-up go on to open that bank.
  fakes.serviceDialog = [this] {
    settings.Nom = "MIRVO";
    return 0;
  };
  MakeShell()->Startup();
  EXPECT_EQ(fakes.log, (Log{"ConnectProgramManager", "ShowAboutBox", "Wait 4", "CloseAboutBox",
                            "InitBank", "ConfigureConnection", "ServiceDirectory", "OpenBank MIRVO",
                            "CreateMainWindow", "ShowFolder 0"}));
  // The configure function keeps its default -1 and sets nothing, so empty fields prove that the
  // keys were not read.
  EXPECT_EQ(settings.Port, 0);
  EXPECT_EQ(settings.Prefix, "");
  EXPECT_EQ(settings.Modem, "");
  EXPECT_EQ(settings.DC, 0);
}

TEST_F(ShellSequence, CancelledFirstRunComesBackAtTheNextStart) {
  // The first pass saves a file with Type=0; that file must not make the second pass count as
  // configured.
  for (int run = 0; run < 2; ++run) {
    fakes.log.clear();
    auto shell = MakeShell();
    shell->Startup();
    EXPECT_EQ(std::count(fakes.log.begin(), fakes.log.end(), "ConfigureConnection"), 1) << run;
    ASSERT_EQ(shell->Shutdown(), 0);
  }
}

TEST_F(ShellSequence, ModemUsers) {
  struct Case {
    const char* name;
    std::vector<std::string> modems;
    // Null keeps whatever script is in place. Only the first row uses it, when the fake still has
    // its default.
    std::function<int(int&)> dialog;
    Log expected;  // from LoadServiceDirectory to before the service
    int16_t type;
  };
  const Case cases[] = {
      {"found",
       {"A", "Olitec"},
       nullptr,
       {"LoadServiceDirectory", "LoadModemList", "SelectModem 1"},
       80},
      {"case matters",
       {"OLITEC"},
       [](int& index) {
         // Picks the only entry through the reference; that index is what SelectModem 0 then
         // shows.
         index = 0;
         return 0;
       },
       {"LoadServiceDirectory", "LoadModemList", "ModemSettings", "SelectModem 0"},
       80},
      {"dialog cancelled",
       {},
       [](int&) { return -1; },
       {"LoadServiceDirectory", "LoadModemList", "ModemSettings"},
       0},
  };
  for (const Case& c : cases) {
    WriteIni("[Comm]\nType=80\nModem=Olitec\n");
    fakes.log.clear();
    fakes.modems = c.modems;
    if (c.dialog) fakes.modemDialog = c.dialog;
    MakeShell()->Startup();
    // Cuts out the part of the log between InitBank and ServiceDirectory. No services are listed,
    // so start-up has to open the directory dialog, which marks the end of the slice.
    auto from = std::find(fakes.log.begin(), fakes.log.end(), "InitBank") + 1;
    auto to = std::find(fakes.log.begin(), fakes.log.end(), "ServiceDirectory");
    EXPECT_EQ(Log(from, to), c.expected) << c.name;
    EXPECT_EQ(settings.Type, c.type) << c.name;
  }
}

TEST_F(ShellSequence, ChoosingAService) {
  fakes.services = {{"MIRVO", "MIRVO"}, {"Autre", "AUTRE"}};
  // Startup is not run, so the log holds only the calls made by this test.
  auto shell = MakeShell();
  settings.Nom = "MIRVO";

  fakes.serviceDialog = [] { return -1; };
  // A cancelled dialog comes back as -2, opens no bank and keeps the current name.
  EXPECT_EQ(shell->ChooseService(), -2);
  EXPECT_EQ(settings.Nom, "MIRVO");

  fakes.serviceDialog = [this] {
    settings.Nom = "Autre";
    // 1 is accepted here as 0 is in the first-run test; the cancel is -1.
    return 1;
  };
  EXPECT_EQ(shell->ChooseService(), 0);

  settings.Nom = "Absent";
  fakes.serviceDialog = [] { return -1; };
  // SelectService tries the current name first. "Absent" has no bank, so it falls back to the
  // dialog, whose cancel again becomes -2.
  EXPECT_EQ(shell->SelectService(), -2);
  EXPECT_EQ(fakes.log,
            (Log{"ServiceDirectory", "ServiceDirectory", "OpenBank AUTRE", "ServiceDirectory"}));
}

TEST_F(ShellSequence, QuittingWhileConnectedHangsUpBeforeSaving) {
  WriteIni("[Comm]\nType=16\n");
  auto shell = MakeShell();
  shell->Startup();
  fakes.log.clear();
  fakes.connected = true;
  // The settings reach the file after the lists and before the group closes.
  std::vector<bool> fileWritten;
  // Reads the file at each logged call. The initial text has no [Service] section, so its
  // appearance marks the moment the settings were saved.
  fakes.onCall = [&](const std::string&) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fileWritten.push_back(text.find("[Service]") != std::string::npos);
  };
  ASSERT_EQ(shell->Shutdown(), 0);
  EXPECT_EQ(fakes.log, (Log{"DisconnectSession", "SaveBank", "SaveModemList",
                            "SaveServiceDirectory", "DisconnectProgramManager"}));
  // One entry for each call in the log above: only the fifth, DisconnectProgramManager, finds the
  // settings saved.
  EXPECT_EQ(fileWritten, (std::vector<bool>{false, false, false, false, true}));
}

TEST_F(ShellSequence, QuittingOfflineDoesNotHangUp) {
  auto shell = MakeShell();
  shell->Startup();
  fakes.log.clear();
  ASSERT_EQ(shell->Shutdown(), 0);
  EXPECT_EQ(fakes.log,
            (Log{"SaveBank", "SaveModemList", "SaveServiceDirectory", "DisconnectProgramManager"}));
}

TEST_F(ShellSequence, UnwritableSettingsStillEndTheProgram) {
  fs::create_directory(path);  // something that is not a settings file
  auto shell = MakeShell();
  shell->Startup();
  fakes.log.clear();
  std::string error;
  // The failed save is reported through -1 and the error text, but the sequence still runs to its
  // last step.
  EXPECT_EQ(shell->Shutdown(&error), -1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(fakes.log.back(), "DisconnectProgramManager");
  EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(ShellSequence, EachDirectoryIsWrittenBackAsItsOwnKeyRead) {
  // Under a plain file both directories fall back to the same place; each
  // key still gets its own text back.
  std::ofstream(dir / "X") << "a file";
  WriteIni("[Prefs]\nBnkdir=X/BANQUES/\nRcvdir=X/RECU/\n[Comm]\nType=16\n");
  auto shell = MakeShell();
  shell->Startup();
  // This equality is the point of the set-up: a writer that looked up the original text by
  // resolved path could not tell the two keys apart.
  ASSERT_EQ(settings.Bnkdir, settings.Rcvdir);
  ASSERT_EQ(shell->Shutdown(), 0);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Bnkdir=X/BANQUES/\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Rcvdir=X/RECU/\n"), std::string::npos) << text;
}

TEST_F(ShellSequence, AboutBoxStaysFourSecondsOnTheClock) {
  platform::VirtualClock clock;
  std::vector<int32_t> ticks;
  fakes.onCall = [&](const std::string& call) {
    if (call == "ShowAboutBox" || call == "CloseAboutBox") ticks.push_back(clock.TickCount());
  };
  // Takes the place of the logging wait and moves the virtual clock forward, so the test needs no
  // real time.
  auto shell = MakeShell([&](int16_t seconds) {
    // 4 * 18.2 is 72.8, which the cast cuts to 72; the loop stops once the count gets there.
    int32_t end = clock.TickCount() + static_cast<int32_t>(seconds * 18.2);
    while (clock.TickCount() < end) clock.WaitNextTick(nullptr);
  });
  shell->Startup();
  // The clock has not moved when the box appears, and it reads 72 when the box closes.
  EXPECT_EQ(ticks, (std::vector<int32_t>{0, 72}));
}

}  // namespace
}  // namespace talvoret
