// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary contents of the modem list and the service directory: loading
// must never crash and never hold a field longer than the file allows.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/modem_list.h"
#include "config/service_directory.h"
#include "fuzz_temp_dir.h"
#include "platform/secret_store.h"
#include "platform/silent_ui.h"

namespace {

using namespace talvoret;
using fuzz::Check;

}  // namespace

// Writes the same input under both list names in a fresh directory, then loads each through its
// own class and walks the records until null, checking field lengths. Both loaders share the
// silent user and the directory, which is removed on return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzDirectory directory;
  const std::string dir = directory.path();
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"TALVORET.MOD", "TALVORET.SRV"}) {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a loader opens the file. The name can follow directly because dir ends with a slash.
    std::ofstream(dir + name, std::ios::binary | std::ios::trunc) << text;
  }

  platform::SilentUi ui;
  config::ModemList modems(ui, dir);
  modems.LoadModemList();
  for (auto* m = modems.FirstModem(); m != nullptr; m = modems.NextModem()) {
    Check(m->name.size() <= config::kRecordFieldLength);
    Check(m->initMinitel.size() <= config::kRecordFieldLength);
    Check(m->initDirect.size() <= config::kRecordFieldLength);
  }

  // The key path lies in the private directory, so a key file there goes with it after each input.
  platform::SecretStore secrets(dir + "secret.key");
  config::ServiceDirectory services(ui, secrets, dir);
  services.LoadServiceDirectory();
  for (auto* s = services.FirstService(); s != nullptr; s = services.NextService()) {
    // These views borrow the record's text, so they are used up before NextService moves on.
    for (std::string_view field :
         {std::string_view(s->name), std::string_view(s->number), std::string_view(s->serviceCode),
          std::string_view(s->keyword), std::string_view(s->account), s->password.view(),
          std::string_view(s->bankName)}) {
      Check(field.size() <= config::kRecordFieldLength);
    }
  }
  return 0;
}
