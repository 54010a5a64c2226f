// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "shell/startup.h"
#include "shell_fakes.h"

namespace talvoret {
namespace {

namespace fs = std::filesystem;
using platform::ProfileFile;
using shell::Settings;
using testing::ShellFakes;

// Runs the shell from start-up to shutdown over a settings file in a temporary directory, then
// checks both the values held in memory and the text left on disk. A row of kCases supplies the
// file's text, the answers of the fakes and the checks, and the parameterised test plays them in
// the order script, Startup, afterStartup, duringRun, Shutdown, afterShutdown. The shell, the
// fakes and the row's functions share one Settings object, so a change made by a script or by
// duringRun is what Shutdown has to deal with. The later tests call SettingsPath and
// SaveSettingsFile directly, or append to the file between start-up and shutdown.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// rfind from position 0 can match only at the start of a line. The match is case-sensitive:
// counting "TlcBip=" gives 0 for a file that holds "tlcbip=0", which a row below relies on.
int CountLines(const std::string& text, const std::string& prefix) {
  int count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) count += line.rfind(prefix, 0) == 0;
  return count;
}

// A missing key becomes "<absent>", so a failed comparison tells a key that is gone from one that
// is there with an empty value.
std::string Key(const ProfileFile& file, const char* section, const char* key) {
  std::string value;
  return file.Find(section, key, &value) ? value : "<absent>";
}

// One run of the program over a settings file: start-up, changes made while
// it runs, shutdown.
struct SettingsCase {
  // Names must differ in more than punctuation: the suite turns other characters into underscores,
  // and GoogleTest rejects duplicate test names.
  const char* name;
  // An empty string still creates an empty file; only nullopt starts the run without one.
  std::optional<std::string> ini;  // nullopt: no settings file
  // Runs before the Shell is built, so the answers are in place when Startup asks for them.
  std::function<void(ShellFakes&)> script = [](ShellFakes&) {};
  // Has no default, unlike script and duringRun: the test calls it unconditionally, and an empty
  // std::function would throw.
  std::function<void(const Settings&, const std::string& dir)> afterStartup;
  std::function<void(Settings&)> duringRun = [](Settings&) {};
  // Gets the saved file in two forms: the raw text for order, comments and spelling, and the
  // parsed file for values by key.
  std::function<void(const std::string& text, const ProfileFile& file, const std::string& dir)>
      afterShutdown;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name in failures
// instead of a dump of the struct's bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

// Each is longer than what its row expects to be kept: 30 against 19, 50 against 39, 45 against 39
// and 200 against 127. They must stay above kCases, because namespace-scope objects in one file
// are initialised in order of definition.
const std::string k30(30, 'p'), k50(50, 'n'), k45(45, 'm'), k200(200, 'b');

// Designated initialisers have to follow the member order of SettingsCase; a member left out takes
// its default.
const SettingsCase kCases[] = {
    {.name = "missing file, first run cancelled",
     .ini = std::nullopt,
     .afterStartup =
         [](const Settings& s, const std::string& dir) {
           // The fake's configure function answers -1 unless a script replaces it, so this first
           // run ends without a link type.
           EXPECT_EQ(s.Type, shell::NotConfigured);
           EXPECT_EQ(s.Port, 0);
           EXPECT_EQ(s.Prefix, "");
           EXPECT_EQ(s.TlcBip, 1);
           EXPECT_EQ(s.TlcDeco, 0);
           EXPECT_EQ(s.Debit, 100);
           EXPECT_EQ(s.Bnkdir, dir + "/TALVORET.BNK/");
           EXPECT_EQ(s.Rcvdir, dir + "/RECU/");
           // Start-up has to leave both directories on disk, not just name them in the settings.
           EXPECT_TRUE(fs::is_directory(s.Bnkdir));
           EXPECT_TRUE(fs::is_directory(s.Rcvdir));
         },
     .afterShutdown =
         [](const std::string& text, const ProfileFile&, const std::string&) {
           // Comparing the whole file fixes the order of sections and keys, the blank lines and
           // the final newline, so any key added to the writer must be added here too.
           EXPECT_EQ(text,
                     "[Prefs]\nTlcBip=1\nTlcMsg=1\nTlcDeco=0\nLstBip=1\nLstMsg=1\nLstDeco=0\n"
                     "MajBip=1\nMajMsg=1\nMajDeco=0\nDecomp=1\nAddGroup=1\nTri=0\n"
                     // Resolved against the data directory, written as they were.
                     "Bnkdir=TALVORET.BNK/\nRcvdir=RECU/\n"
                     "Unit=0\nDebit=100\n\n"
                     "[Comm]\nType=0\nCnx=0\nVerifier=1\nPort=0\nPrefix=\n\n"
                     "[Service]\nNom=\n");
         }},
    {.name = "first run completed",
     .ini = std::nullopt,
     .script =
         [](ShellFakes& f) {
           // Plays the user filling in the connection dialog: it writes straight into the shared
           // settings and returns 0 in place of the default -1. The closure holds f by reference,
           // which is valid because the fakes live to the end of the test body.
           f.configure = [&f] {
             f.settings.Type = shell::MinitelAutoDial;
             f.settings.Port = 2;
             f.settings.Prefix = "0";
             f.settings.Modem = "Minitel 2";
             return int16_t{0};
           };
         },
     .afterStartup = [](const Settings& s, const std::string&) { EXPECT_EQ(s.Type, 32); },
     .afterShutdown =
         [](const std::string& text, const ProfileFile& file, const std::string&) {
           EXPECT_EQ(Key(file, "Comm", "Type"), "32");
           EXPECT_EQ(Key(file, "Comm", "Port"), "2");
           EXPECT_EQ(Key(file, "Comm", "Prefix"), "0");
           EXPECT_EQ(CountLines(text, "Modem="), 0) << "a Minitel's model is not kept";
           // The line is left out altogether, not written as DC=0.
           EXPECT_EQ(CountLines(text, "DC="), 0);
         }},
    {.name = "Tri=7 stays 7 and is written as 0",
     .ini = "[Prefs]\nTri=7\n[Comm]\nType=16\n",
     .afterStartup = [](const Settings& s, const std::string&) { EXPECT_EQ(s.Tri, 7); },
     .afterShutdown = [](const std::string&, const ProfileFile& file,
                         const std::string&) { EXPECT_EQ(Key(file, "Prefs", "Tri"), "0"); }},
    {.name = "Type=16 leaves an old Modem key untouched",
     .ini = "[Comm]\nType=16\nModem=Olitec 33600\nDC=1\nPort=2\n",
     .afterStartup =
         [](const Settings& s, const std::string&) {
           EXPECT_EQ(s.Modem, "") << "not read for a Minitel";
           EXPECT_EQ(s.DC, 0);
           // Port is read for this type although Modem and DC are passed over.
           EXPECT_EQ(s.Port, 2);
         },
     .duringRun = [](Settings& s) { s.Modem = "Minitel 1B"; },  // an identification
     .afterShutdown =
         [](const std::string& text, const ProfileFile& file, const std::string&) {
           // The model set by duringRun must not reach the file: the key is skipped for this type
           // and its old text stays.
           EXPECT_EQ(Key(file, "Comm", "Modem"), "Olitec 33600");
           EXPECT_EQ(Key(file, "Comm", "DC"), "1");
           EXPECT_EQ(CountLines(text, "Modem="), 1);
         }},
    {.name = "Type=80 with the modem in the list",
     .ini = "[Comm]\nType=80\nModem=Olitec\nDC=1\nPort=3\nPrefix=0\n",
     .script =
         [](ShellFakes& f) {
           // The fake's lookup is exact, so "olitec" is passed over and "Olitec" is found at index
           // 2.
           f.modems = {"Hayes", "olitec", "Olitec"};
         },
     .afterStartup =
         [](const Settings& s, const std::string&) {
           EXPECT_EQ(s.Modem, "Olitec");
           EXPECT_EQ(s.DC, 1);
           EXPECT_EQ(s.Port, 3);
           EXPECT_EQ(s.Prefix, "0");
         },
     .afterShutdown =
         [](const std::string&, const ProfileFile& file, const std::string&) {
           EXPECT_EQ(Key(file, "Comm", "Type"), "80");
           EXPECT_EQ(Key(file, "Comm", "Modem"), "Olitec");
           EXPECT_EQ(Key(file, "Comm", "DC"), "1");
         }},
    {.name = "Type=80, modem missing from the list, settings cancelled",
     .ini = "[Comm]\nType=80\nModem=Gone\nDC=1\nPort=3\n",
     .script = [](ShellFakes& f) { f.modems = {"Hayes"}; },
     .afterStartup = [](const Settings& s,
                        const std::string&) { EXPECT_EQ(s.Type, shell::NotConfigured); },
     .afterShutdown =
         [](const std::string&, const ProfileFile& file, const std::string&) {
           // "Gone" is not in the list, the fake's modem dialog answers -1 by default, and the
           // type falls from 80 to 0 before shutdown writes it.
           EXPECT_EQ(Key(file, "Comm", "Type"), "0");
           EXPECT_EQ(Key(file, "Comm", "Modem"), "Gone") << "not written once Type is 0";
           EXPECT_EQ(Key(file, "Comm", "Port"), "3");
         }},
    {.name = "non-numeric integer values",
     .ini = "[Prefs]\nTlcBip=yes\nTri=abc\nUnit=\nDebit=fast\n"
            "[Comm]\nType=16abc\nPort=-2\nCnx=on\n",
     .afterStartup =
         [](const Settings& s, const std::string&) {
           // Text without leading digits reads as 0; it does not fall back to the default of 1
           // seen in the missing-file row.
           EXPECT_EQ(s.TlcBip, 0);
           EXPECT_EQ(s.Tri, 0);
           EXPECT_EQ(s.Unit, 0);
           EXPECT_EQ(s.Debit, 100) << "a zero rate would divide by zero";
           // Leading digits count and the rest is dropped: "16abc" gives 16.
           EXPECT_EQ(s.Type, 16);
           // A minus sign in the file gives 0, not -2. A negative port can still come from
           // wrapping, as 65535 shows in a later row.
           EXPECT_EQ(s.Port, 0);
           EXPECT_EQ(s.Cnx, 0);
         },
     .afterShutdown =
         [](const std::string&, const ProfileFile& file, const std::string&) {
           EXPECT_EQ(Key(file, "Prefs", "TlcBip"), "0");
           // The replacement value is what gets saved, so "fast" is gone from the file after one
           // run.
           EXPECT_EQ(Key(file, "Prefs", "Debit"), "100");
           EXPECT_EQ(Key(file, "Comm", "Type"), "16");
           EXPECT_EQ(Key(file, "Comm", "Port"), "0");
         }},
    {.name = "strings cut at buffer size - 1",
     .ini = "[Prefs]\nBnkdir=" + k200 + "\n[Comm]\nType=80\nModem=" + k45 + "\nPrefix=" + k30 +
            "\n[Service]\nNom=" + k50 + "\n",
     .script = [](ShellFakes& f) { f.modems = {std::string(39, 'm')}; },
     .afterStartup =
         [](const Settings& s, const std::string& dir) {
           // 127 of the 200 characters are kept. The closing slash comes on top of them, so it is
           // added after the cut.
           EXPECT_EQ(s.Bnkdir, dir + "/" + std::string(127, 'b') + "/");
           EXPECT_EQ(s.Modem, std::string(39, 'm'));
           EXPECT_EQ(s.Type, 80) << "the cut name is the one looked up";
           EXPECT_EQ(s.Prefix, std::string(19, 'p'));
           EXPECT_EQ(s.Nom, std::string(39, 'n'));
         },
     .afterShutdown =
         [](const std::string&, const ProfileFile& file, const std::string&) {
           // The cut is permanent: saving writes the 39 letters held in memory over the 50 in the
           // file.
           EXPECT_EQ(Key(file, "Service", "Nom"), std::string(39, 'n'));
         }},
    {.name = "8-bit members keep the low byte, 16-bit reads wrap",
     .ini = "[Prefs]\nTlcBip=256\nMajMsg=257\nTri=513\nUnit=258\nDebit=70000\n"
            "[Comm]\nType=65616\nModem=M\nDC=511\nCnx=512\nPort=65535\n",
     .script = [](ShellFakes& f) { f.modems = {"M"}; },
     .afterStartup =
         [](const Settings& s, const std::string&) {
           // 256 has a zero low byte, so a value that is nonzero in the file turns the option off,
           // while 257 leaves 1.
           EXPECT_EQ(s.TlcBip, 0);
           EXPECT_EQ(s.MajMsg, 1);
           // 513 is 2 * 256 + 1, which leaves 1.
           EXPECT_EQ(s.Tri, 1);
           EXPECT_EQ(s.Unit, 2);
           // 70000 - 65536 = 4464: this one wraps at 16 bits and is not cut to a byte.
           EXPECT_EQ(s.Debit, 4464);
           // 65616 - 65536 = 80, a type that uses a modem. That is why the row needs a Modem key
           // and a matching entry in the list to keep its type.
           EXPECT_EQ(s.Type, 80);
           // 511 is 256 + 255, and the byte is unsigned, so it reads as 255 and not as -1.
           EXPECT_EQ(s.DC, 255);
           EXPECT_EQ(s.Cnx, 0);
           // 65535 has the bit pattern of -1 in a signed 16-bit integer.
           EXPECT_EQ(s.Port, -1);
         },
     .afterShutdown =
         [](const std::string&, const ProfileFile& file, const std::string&) {
           EXPECT_EQ(Key(file, "Prefs", "TlcBip"), "0");
           EXPECT_EQ(Key(file, "Prefs", "MajMsg"), "1");
           EXPECT_EQ(Key(file, "Prefs", "Tri"), "1");
           EXPECT_EQ(Key(file, "Prefs", "Unit"), "2");
           EXPECT_EQ(Key(file, "Prefs", "Debit"), "4464");
           EXPECT_EQ(Key(file, "Comm", "Type"), "80");
           EXPECT_EQ(Key(file, "Comm", "DC"), "255");
           EXPECT_EQ(Key(file, "Comm", "Port"), "-1");
         }},
    {.name = "comments, unknown keys and sections, and Ports are kept",
     .ini = "; Talvoret\n"
            "[prefs]\n"
            "tlcbip=0\n"
            "Couleur=bleu\n"
            "\n"
            "[Fenetre]\n"
            "X=10\n"
            "[Ports]\n"
            "COM1=/dev/ttyUSB0\n"
            "com3 = tcp:127.0.0.1:2323\n"
            "COMX=/dev/null\n"
            "COM2=\n"
            "COM1=/dev/ignored\n"
            "[Comm]\n"
            "Type=16\n",
     .afterStartup =
         [](const Settings& s, const std::string&) {
           // Section and key names match without regard to case: "[prefs]" and "tlcbip" supply
           // TlcBip.
           EXPECT_EQ(s.TlcBip, 0);
           // Two of the five lines under [Ports] give a mapping. COMX has no number, COM2 has no
           // value, and the second COM1 loses to the first. Lower case and blanks around the
           // equals sign are accepted, as com3 shows.
           EXPECT_EQ(s.PortDevices,
                     (std::map<int, std::string>{{1, "/dev/ttyUSB0"}, {3, "tcp:127.0.0.1:2323"}}));
         },
     .duringRun = [](Settings& s) { s.PortDevices[5] = "/dev/ttyACM0"; },
     .afterShutdown =
         [](const std::string& text, const ProfileFile&, const std::string&) {
           // Keys the file lacked go in after the section's last entry, ahead of the blank line
           // that ends it, so TlcMsg follows Couleur directly.
           EXPECT_EQ(text.rfind("; Talvoret\n[prefs]\ntlcbip=0\nCouleur=bleu\nTlcMsg=1\n", 0), 0u)
               << text;
           // Foreign sections come back character for character, including the port lines that
           // were ignored on reading.
           EXPECT_NE(text.find("\n\n[Fenetre]\nX=10\n[Ports]\nCOM1=/dev/ttyUSB0\n"
                               "com3 = tcp:127.0.0.1:2323\nCOMX=/dev/null\nCOM2=\n"
                               "COM1=/dev/ignored\n[Comm]\nType=16\n"),
                     std::string::npos)
               << text;
           EXPECT_EQ(CountLines(text, "COM5"), 0) << "the port mapping is never written";
           EXPECT_EQ(CountLines(text, "TlcBip="), 0) << "written in place as tlcbip";
         }},
};

class SettingsRun : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsRun, StartupThenShutdown) {
  const SettingsCase& c = GetParam();
  testing::TempDir dir;
  std::string path = dir / "talvoret.ini";
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the shell reads it. Binary mode keeps line ends as the row spells them.
  if (c.ini) std::ofstream(path, std::ios::binary) << *c.ini;

  Settings settings;
  // Declared after settings and before the shell: the fakes keep a reference to settings, and the
  // wait function made by Parts() captures the fakes.
  ShellFakes fakes(settings);
  c.script(fakes);
  // The two paths differ on purpose of the check: a relative directory resolved against the second
  // one would not match the expected dir + "/RECU/".
  shell::Shell shell(settings, fakes.Parts(), path, {dir.path(), dir / "home"});
  shell.Startup();
  c.afterStartup(settings, dir.path());
  c.duringRun(settings);
  std::string error;
  // Stops here on failure, since the checks that follow would only judge a file that was not
  // saved.
  ASSERT_EQ(shell.Shutdown(&error), 0) << error;

  std::string text = ReadText(path);
  ProfileFile file;
  file.Parse(text);
  c.afterShutdown(text, file, dir.path());
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SettingsCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             // Test names may hold only letters, digits and underscores, so "Tri=7
                             // stays" becomes "Tri_7_stays". The cast is needed because isalnum is
                             // undefined for negative char values.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// The rows go down the order of precedence: TALVORET_INI as a complete path, then XDG_CONFIG_HOME,
// then HOME, then the account's home. The first three also set lower-ranked variables, to show
// that these are passed over.
TEST(SettingsPathTest, ChoosesTheLocation) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::string expected;
  };
  // An empty TALVORET_INI counts as unset, a relative XDG_CONFIG_HOME is skipped, and a trailing
  // slash is not doubled: "/x/" and "/x" give the same path.
  const Case cases[] = {
      {{{"TALVORET_INI", "/etc/t.ini"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/etc/t.ini"},
      {{{"TALVORET_INI", ""}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}},
       "/x/talvoret/talvoret.ini"},
      {{{"XDG_CONFIG_HOME", "/x/"}, {"HOME", "/h"}}, "/x/talvoret/talvoret.ini"},
      {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/h"}}, "/h/.config/talvoret/talvoret.ini"},
      {{{"HOME", "/h/"}}, "/h/.config/talvoret/talvoret.ini"},
      // HOME unset or relative: the account's home.
      {{}, "/account/.config/talvoret/talvoret.ini"},
      {{{"HOME", "relative"}}, "/account/.config/talvoret/talvoret.ini"},
  };
  for (const Case& c : cases) {
    // Answers as getenv does: nullptr for an unset variable, "" for an empty one. The pointer
    // refers to text in the row's map, which outlives the call.
    auto lookup = [&c](const char* name) -> const char* {
      auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(shell::SettingsPath(platform::Environment::FromVariables(lookup, "/w", "/account")),
              c.expected);
  }
  // Nothing known: the root's configuration directory.
  EXPECT_EQ(shell::SettingsPath(platform::Environment{}), "/.config/talvoret/talvoret.ini");
}

TEST(SettingsSaveTest, CreatesTheDirectoryAndRefusesToReplaceWhatItCannotRead) {
  testing::TempDir dir;
  Settings settings;
  std::string error;
  // Neither "config" nor "talvoret" exists yet, so saving has to create both levels.
  ASSERT_TRUE(shell::SaveSettingsFile(dir / "config/talvoret/talvoret.ini", settings, &error))
      << error;
  EXPECT_NE(ReadText(dir / "config/talvoret/talvoret.ini").find("[Service]\nNom=\n"),
            std::string::npos);

  fs::create_directory(dir / "occupied");
  EXPECT_FALSE(shell::SaveSettingsFile(dir / "occupied", settings, &error));
  // The refused save must not have removed the directory to make room for a file.
  EXPECT_TRUE(fs::is_directory(dir / "occupied"));
  std::ofstream(dir / "plain") << "x";
  // Here a plain file stands where the parent directory would have to be, so that directory cannot
  // be created.
  EXPECT_FALSE(shell::SaveSettingsFile(dir / "plain/talvoret.ini", settings, &error));
}

// Saving has to merge into the file as it stands at shutdown. Writing back text remembered from
// start-up would lose the section appended in between.
TEST(SettingsSaveTest, KeepsEditsMadeToTheFileWhileRunning) {
  testing::TempDir dir;
  std::string path = dir / "talvoret.ini";
  std::ofstream(path) << "[Comm]\nType=16\n";
  Settings settings;
  ShellFakes fakes(settings);
  shell::Shell shell(settings, fakes.Parts(), path, {dir.path(), dir.path()});
  shell.Startup();
  std::ofstream(path, std::ios::app) << "[Ports]\nCOM2=/dev/ttyUSB1\n";
  ASSERT_EQ(shell.Shutdown(), 0);
  EXPECT_NE(ReadText(path).find("[Ports]\nCOM2=/dev/ttyUSB1\n"), std::string::npos);
}

}  // namespace
}  // namespace talvoret
