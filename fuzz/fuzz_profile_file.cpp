// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary settings-file text: parsing, reading and rewriting a key must
// never crash, and a rewrite must keep the key readable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  talvoret::platform::ProfileFile file;
  file.Parse(text);
  (void)file.GetInt("Prefs", "Debit", 100);
  (void)file.GetString("Comm", "Modem", "", 40);
  (void)file.Entries("Ports");
  file.SetString("Comm", "Type", "80");
  file.SetString("Service", "Nom", "MIRVO");
  talvoret::platform::ProfileFile again;
  again.Parse(file.Text());
  if (again.GetInt("Comm", "Type", 0) != 80) __builtin_trap();
  return 0;
}
