// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// talvoret.ini: where it lives, how each group of keys is read at start-up,
// and how the settings are written back at shutdown. The reads are split in
// the groups that the start-up sequence reads at different moments.

#include <functional>
#include <string>

#include "platform/environment.h"
#include "platform/profile_file.h"
#include "shell/settings.h"

namespace talvoret::shell {

// $TALVORET_INI when set and not empty; otherwise talvoret/talvoret.ini in
// the user's configuration directory ($XDG_CONFIG_HOME, or ~/.config).
std::string SettingsPath(const platform::Environment& environment);

// [Prefs] in key order. `normalize` runs on Bnkdir right after it is read,
// then on Rcvdir right after it is read.
void ReadPrefs(const platform::ProfileFile& file, Settings& settings,
               const std::function<void(std::string&)>& normalize);
// [Ports]: every COMn=device line (n decimal) into PortDevices.
void ReadPorts(const platform::ProfileFile& file, Settings& settings);
// Comm/Type.
void ReadType(const platform::ProfileFile& file, Settings& settings);
// Comm/Modem and Comm/DC (modem users only).
void ReadModemKeys(const platform::ProfileFile& file, Settings& settings);
// Comm/Prefix and Comm/Port.
void ReadLineKeys(const platform::ProfileFile& file, Settings& settings);
// Comm/Cnx and Service/Nom.
void ReadServiceKeys(const platform::ProfileFile& file, Settings& settings);

// Sets every key the program writes, in the order it writes them. Keys it
// does not write keep what the file holds.
void WriteSettings(platform::ProfileFile& file, const Settings& settings);

// Reads the file again (so that edits made meanwhile to keys the program does
// not write survive), writes the settings into it and replaces it. Creates
// the directory when needed. Refuses to replace a file it cannot read.
bool SaveSettingsFile(const std::string& path, const Settings& settings,
                      std::string* error = nullptr);

}  // namespace talvoret::shell
