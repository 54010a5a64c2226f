// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings_file.h"

#include <cstdlib>
#include <string_view>

#include "shell/normalize_directory.h"

namespace talvoret::shell {
namespace {

// Moves the settings between a profile held in memory and the Settings struct, one group of keys
// at a time, and works out the path of the file. Each read passes the default of its key and
// narrows numbers to the member's width; a group that is not read leaves its members as they were.
// Saving goes the other way: the existing file is loaded, the settings are set over it and the
// result is stored. The flag table serves both directions, so a flag added there is read and
// written alike.
constexpr std::string_view kPrefs = "Prefs";
constexpr std::string_view kComm = "Comm";
constexpr std::string_view kService = "Service";
constexpr std::string_view kPorts = "Ports";

// Prefs flags in key order, with their defaults.
struct Flag {
  const char* key;
  uint8_t Settings::*member;
  uint8_t defaultValue;
};
// The defaults repeat the member initialisers in Settings; change both together, since ReadPrefs
// uses these.
constexpr Flag kFlags[] = {
    {"TlcBip", &Settings::TlcBip, 1},     {"TlcMsg", &Settings::TlcMsg, 1},
    {"TlcDeco", &Settings::TlcDeco, 0},   {"LstBip", &Settings::LstBip, 1},
    {"LstMsg", &Settings::LstMsg, 1},     {"LstDeco", &Settings::LstDeco, 0},
    {"MajBip", &Settings::MajBip, 1},     {"MajMsg", &Settings::MajMsg, 1},
    {"MajDeco", &Settings::MajDeco, 0},   {"Decomp", &Settings::Decomp, 1},
    {"AddGroup", &Settings::AddGroup, 1},
};

constexpr uint16_t kDefaultDebit = 100;

// Keeps the low eight bits: 256 becomes 0 and 257 becomes 1.
uint8_t LowByte(uint16_t value) { return static_cast<uint8_t>(value & 0xFF); }

// A nonzero flag is written as 1, so one read as 7 does not keep its number.
const char* Flag01(uint8_t value) { return value != 0 ? "1" : "0"; }

// "COMn" with n decimal and within the range of a port number.
bool PortNumber(std::string_view key, int* number) {
  // Three letters and one to five digits: the value cannot exceed 99999, so the sum below never
  // overflows an int.
  if (key.size() < 4 || key.size() > 8) return false;
  for (size_t i = 0; i < 3; ++i) {
    // Setting this bit folds ASCII capitals to lower case: "COM3" and "com3" both match.
    char c = static_cast<char>(key[i] | 0x20);
    if (c != "com"[i]) return false;
  }
  int value = 0;
  for (char c : key.substr(3)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // The largest int16_t, the type of Port. Leading zeros are accepted, so "COM007" gives 7; on
  // failure *number is left untouched.
  if (value > 32767) return false;
  *number = value;
  return true;
}

}  // namespace

std::string SettingsPath(const platform::Environment& environment) {
  if (!environment.settingsFile.empty()) return environment.settingsFile;
  // Without a home, the root's configuration directory.
  const std::string base = environment.configHome.empty() ? "/.config" : environment.configHome;
  // A base of "/" is dropped so that the path does not begin with two slashes: it gives
  // "/talvoret/talvoret.ini".
  return (base == "/" ? std::string() : base) + "/talvoret/talvoret.ini";
}

void ReadPrefs(const platform::ProfileFile& file, Settings& settings,
               const std::function<void(std::string&)>& normalize) {
  for (const Flag& flag : kFlags) {
    settings.*flag.member = LowByte(file.GetInt(kPrefs, flag.key, flag.defaultValue));
  }
  settings.Tri = LowByte(file.GetInt(kPrefs, "Tri", 0));
  settings.Bnkdir = file.GetString(kPrefs, "Bnkdir", "TALVORET.BNK/", kDirectoryBuffer);
  if (normalize) normalize(settings.Bnkdir);
  settings.Rcvdir = file.GetString(kPrefs, "Rcvdir", "RECU/", kDirectoryBuffer);
  if (normalize) normalize(settings.Rcvdir);
  settings.Unit = LowByte(file.GetInt(kPrefs, "Unit", 0));
  settings.Debit = file.GetInt(kPrefs, "Debit", kDefaultDebit);
  // The rate divides every time estimate: a zero from the file would crash it.
  if (settings.Debit == 0) settings.Debit = kDefaultDebit;
}

void ReadPorts(const platform::ProfileFile& file, Settings& settings) {
  for (const auto& [key, device] : file.Entries(kPorts)) {
    int number = 0;
    if (device.empty() || !PortNumber(key, &number)) continue;
    // emplace keeps a number already in the map: of "COM1" and "COM01", the first one visited
    // wins.
    settings.PortDevices.emplace(number, device);
  }
}

void ReadType(const platform::ProfileFile& file, Settings& settings) {
  settings.Type = static_cast<int16_t>(file.GetInt(kComm, "Type", NotConfigured));
}

void ReadModemKeys(const platform::ProfileFile& file, Settings& settings) {
  settings.Modem = file.GetString(kComm, "Modem", "", kModemBuffer);
  settings.DC = LowByte(file.GetInt(kComm, "DC", 0));
}

void ReadLineKeys(const platform::ProfileFile& file, Settings& settings) {
  settings.Prefix = file.GetString(kComm, "Prefix", "", kPrefixBuffer);
  settings.Port = static_cast<int16_t>(file.GetInt(kComm, "Port", 1));
}

void ReadServiceKeys(const platform::ProfileFile& file, Settings& settings) {
  settings.Cnx = LowByte(file.GetInt(kComm, "Cnx", 0));
  settings.Verifier = LowByte(file.GetInt(kComm, "Verifier", 1));
  settings.Nom = file.GetString(kService, "Nom", "", kServiceNameBuffer);
}

void WriteSettings(platform::ProfileFile& file, const Settings& settings) {
  for (const Flag& flag : kFlags) file.SetString(kPrefs, flag.key, Flag01(settings.*flag.member));
  // Only 1 and 2 survive; another value, such as 3, is written as 0.
  file.SetString(kPrefs, "Tri", settings.Tri == 2 ? "2" : settings.Tri == 1 ? "1" : "0");
  file.SetString(kPrefs, "Bnkdir", settings.Bnkdir);
  file.SetString(kPrefs, "Rcvdir", settings.Rcvdir);
  file.SetString(kPrefs, "Unit", std::to_string(settings.Unit));
  file.SetString(kPrefs, "Debit", std::to_string(settings.Debit));
  file.SetString(kComm, "Type", std::to_string(settings.Type));
  // Matches the start-up, which reads these two keys for a modem only. Written for another link,
  // they could replace the file's modem with values that were never read from it.
  if (settings.Type == HayesModem) {
    file.SetString(kComm, "Modem", settings.Modem);
    file.SetString(kComm, "DC", std::to_string(settings.DC));
  }
  file.SetString(kComm, "Cnx", Flag01(settings.Cnx));
  file.SetString(kComm, "Verifier", Flag01(settings.Verifier));
  file.SetString(kComm, "Port", std::to_string(settings.Port));
  file.SetString(kComm, "Prefix", settings.Prefix);
  file.SetString(kService, "Nom", settings.Nom);
}

bool SaveSettingsFile(const std::string& path, const Settings& settings, std::string* error) {
  // Only a path with a directory part needs one made: "a/b/c.ini" creates "a/b", while "c.ini" and
  // "/c.ini" create nothing.
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 &&
      !platform::MakeDirectories(path.substr(0, slash), error)) {
    return false;
  }
  platform::ProfileFile file;
  if (file.Load(path, error) == platform::ProfileLoad::Failed) return false;
  WriteSettings(file, settings);
  return file.Save(path, error);
}

}  // namespace talvoret::shell
