// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the sample bank of a distribution set: the program's own client
// fetches the whole catalogue of a served directory from the simulated
// service, in process and on a virtual clock, and saves its bank file as a
// user's first update would.
//
//   talvoret-sample-bank CATALOGUE_DIR OUTPUT.BNK

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/application.h"
#include "link/connection_dialogs.h"
#include "shell/startup.h"
#include "platform/clock.h"
#include "platform/memory_serial.h"
#include "platform/silent_ui.h"
#include "service/catalogue.h"
#include "service/in_process.h"

namespace {

namespace fs = std::filesystem;

// No user is present, so each question gets a fixed reply at once. The class implements both
// dialog interfaces, which lets main pass one object for the two parameters of Application.
class NoDialogs final : public talvoret::shell::ShellDialogs,
                        public talvoret::link::ConnectionDialogs {
 public:
  int ModemSettings(int&) override { return -1; }
  int ServiceDirectory() override { return -1; }
  talvoret::link::Equipment ChooseEquipment() override {
    return talvoret::link::Equipment::Cancelled;
  }
  int MinitelSettings() override { return -1; }
};

// Binary mode keeps line endings as the caller wrote them: LF in the settings, CR LF in the
// service list.
bool Write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// The bank's file name as the identification gives it: "NAME.EXT".
bool SplitBankName(const std::string& name, std::string& base, std::string& ext) {
  // The last dot divides the name. SAMPLE.BNK has it at index 6, leaving three characters after
  // it, and passes; CATALOGUE.BNK has it at index 9 and is refused. The outputs are set only after
  // these checks.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot > 8 || name.size() - dot - 1 > 3) return false;
  base = name.substr(0, dot);
  ext = name.substr(dot + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CATALOGUE_DIR OUTPUT.BNK\n", argv[0]);
    return 2;
  }
  const fs::path output = argv[2];
  const std::string bankFile = output.filename().string();
  talvoret::service::BankIdentity identity;
  // The identity comes from the output name, so the bank file looked for after the update carries
  // that same name.
  if (!SplitBankName(bankFile, identity.fileName, identity.fileExt)) {
    std::fprintf(stderr, "%s: %s is not an 8.3 bank name\n", argv[0], bankFile.c_str());
    return 2;
  }
  identity.bankId = identity.fileName;

  std::string pattern = (fs::temp_directory_path() / "talvoret-sample-bank-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the path is valid for use only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path work = pattern;
  int status = 1;
  {
    std::string error;
    talvoret::service::ServiceConfig config;
    // The top folder is named after the served directory: serve the
    // catalogue under the bank's name. The state file stays out of the
    // source tree.
    const fs::path served = work / identity.fileName;
    std::error_code linkError;
    // The target must be absolute, since a relative one would be resolved from the work directory
    // that holds the link. If linking fails, the directory is served under its own name.
    fs::create_directory_symlink(fs::absolute(argv[1]), served, linkError);
    config.catalogue = talvoret::service::LoadDirectoryCatalogue(
        linkError ? std::string(argv[1]) : served.string(), (work / "service.state").string(),
        &error);
    if (!config.catalogue) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      fs::remove_all(work);
      return 1;
    }
    config.equipment = talvoret::service::EquipmentKind::DirectLink;
    // The service list record written below carries the same three values.
    config.accounts = {{"K", "a", "p"}};
    config.identity = identity;

    talvoret::platform::VirtualClock clock;
    talvoret::service::InProcessService peer(config, clock);
    talvoret::platform::MemorySerialFactory devices;
    devices.Attach("/dev/ttyS0", &peer.clientEnd());

    // Nom selects the record by its first line, SAMPLE, and Bnkdir is the folder the finished bank
    // is copied from.
    Write(work / "talvoret.ini",
          "[Prefs]\nBnkdir=BANQUES/\nRcvdir=RECU/\n[Comm]\nType=64\nPort=1\n"
          "[Service]\nNom=SAMPLE\n");
    Write(work / "TALVORET.SRV",
          "SAMPLE\r\n0\r\n3615\r\n-\r\nK\r\na\r\np\r\n" + identity.fileName + "\r\n--\r\n");

    talvoret::platform::SilentUi ui;
    NoDialogs dialogs;
    talvoret::app::Options options;
    options.dataDirectory = work.string();
    options.settingsPath = (work / "talvoret.ini").string();
    options.clock = &clock;
    options.devices = &devices;
    options.secretKeyPath = (work / "secret.key").string();
    options.menuLocations = talvoret::platform::MenuLocations{(work / "config").string(),
                                                              (work / "data").string()};
    options.waitForAboutBox = false;
    talvoret::app::Application app({ui, dialogs, dialogs, nullptr, false, {}}, options);
    app.Startup();
    if (app.UpdateBank() == talvoret::app::Outcome::Done) {
      app.DisconnectSession();
      app.Shutdown();
      std::error_code copyError;
      // An earlier output file is replaced rather than making the copy fail. Errors go to
      // copyError instead of being thrown, so the cleanup below still runs.
      fs::copy_file(work / "BANQUES" / bankFile, output, fs::copy_options::overwrite_existing,
                    copyError);
      if (!copyError) status = 0;
    }
    if (status != 0) std::fprintf(stderr, "%s: the catalogue could not be fetched\n", argv[0]);
  }
  // The block has ended, so the application and the service are destroyed before their files go.
  // remove_all deletes the link itself without following it, leaving the catalogue untouched.
  fs::remove_all(work);
  return status;
}
