// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's answer to the identity request, as the fuzzer writes it:
// whatever comes back, the configuration ends with a known connection type
// and a model name from the table.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_line_support.h"
#include "fuzz_temp_dir.h"
#include "link/identification.h"

namespace {

using namespace talvoret;

class MinitelChosen final : public link::ConnectionDialogs {
 public:
  link::Equipment ChooseEquipment() override { return link::Equipment::Minitel; }
  int MinitelSettings() override { return 0; }
  int ModemSettings(int&) override { return -1; }
};

class NoLists final : public link::ConfigurationLists {
 public:
  void LoadServiceDirectory() override {}
  void LoadModemList() override {}
  const config::ModemRecord* ModemAt(int) override { return nullptr; }
};

bool KnownName(const std::string& name) {
  if (name == "Minitel 1") return true;
  for (const link::MinitelModel* row = link::MinitelModelTable; row->modelCode != 0; ++row) {
    if (name == row->name) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int16_t unused = 0;
  fuzz::FuzzLine rig(10'000'000, unused);
  MinitelChosen dialogs;
  NoLists lists;
  link::CurrentRecords current;
  link::ConnectionSetup setup(rig.port, rig.settings, dialogs, lists, current);
  rig.Say(data, size);
  fuzz::Check(setup.ConfigureConnection() == 0);
  const int16_t type = rig.settings.Type;
  fuzz::Check(type == shell::MinitelManualDial || type == shell::MinitelAutoDial ||
              type == shell::MinitelPhoto);
  fuzz::Check(rig.settings.Modem.empty() || KnownName(rig.settings.Modem));
  fuzz::Check(!rig.port.IsOpen());
  return 0;
}
