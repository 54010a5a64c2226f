// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the default lists that an installation ships, TALVORET.MOD and
// TALVORET.SRV, into the directory named on the command line, with the
// program's own list code so that their format is always the one it reads.

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/modem_list.h"
#include "config/service_directory.h"
#include "platform/secret_store.h"
#include "platform/silent_ui.h"

namespace {

using talvoret::config::ModemRecord;
using talvoret::config::ServiceRecord;

// Hayes modems of the V23 era with the settings that suit each; the user
// picks one in the modem dialog or adds their own.
ModemRecord Modem(const char* name, int32_t speed, const char* initMinitel,
                  const char* initDirect) {
  ModemRecord record;
  record.name = name;
  record.speed = speed;
  record.initMinitel = initMinitel;
  record.initDirect = initDirect;
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  for (const auto name : {talvoret::config::kModemFileName, talvoret::config::kServiceFileName}) {
    std::filesystem::remove(std::filesystem::path(directory) / name, error);
  }

  talvoret::platform::SilentUi ui;
  talvoret::config::ModemList modems(ui, directory);
  modems.LoadModemList();
  modems.InsertModem(Modem("Hayes compatible", 19200, "ATZ^M", "AT&FX2S7=60^M"));
  modems.InsertModem(Modem("Hayes V23 (Minitel)", 9600, "AT&F^M", "AT&FX2S7=60^M"));
  modems.InsertModem(Modem("Olitec Speed'Com", 38400, "ATZ^M", "AT&FX4S7=60^M"));
  modems.InsertModem(Modem("USRobotics Sportster", 38400, "ATZ^M", "AT&FX4S7=60^M"));
  modems.SaveModemList();

  // No password is stored, so no key is ever made or needed.
  talvoret::platform::SecretStore secrets(std::string{});
  talvoret::config::ServiceDirectory services(ui, secrets, directory);
  services.LoadServiceDirectory();
  ServiceRecord mirvo;
  mirvo.name = "MIRVO";
  mirvo.number = "3615";
  mirvo.serviceCode = "MIRVO";
  mirvo.bankName = "MIRVO";
  services.AddService(mirvo);
  services.SaveServiceDirectory();

  for (const auto name : {talvoret::config::kModemFileName, talvoret::config::kServiceFileName}) {
    if (!std::filesystem::exists(std::filesystem::path(directory) / name)) {
      std::fprintf(stderr, "%s: could not write %s\n", argv[0], std::string(name).c_str());
      return 1;
    }
  }
  return 0;
}
