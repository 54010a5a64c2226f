// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary talvoret.ini text through every read of the settings and the
// write-back: nothing crashes, and once written the settings read back as
// they were written (a second save changes nothing).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "fuzz_temp_dir.h"
#include "platform/profile_file.h"
#include "shell/settings_file.h"

namespace {

using namespace talvoret;

shell::Settings ReadAll(const platform::ProfileFile& file) {
  shell::Settings s;
  // Directories are kept as read: making them absolute needs the disk.
  shell::ReadPrefs(file, s, [](std::string&) {});
  shell::ReadPorts(file, s);
  shell::ReadType(file, s);
  if (s.Type == shell::HayesModem) shell::ReadModemKeys(file, s);
  shell::ReadLineKeys(file, s);
  shell::ReadServiceKeys(file, s);
  return s;
}

auto Written(const shell::Settings& s) {
  return std::tie(s.TlcBip, s.TlcMsg, s.TlcDeco, s.LstBip, s.LstMsg, s.LstDeco, s.MajBip, s.MajMsg,
                  s.MajDeco, s.Decomp, s.AddGroup, s.Tri, s.Bnkdir, s.Rcvdir, s.Unit, s.Debit,
                  s.Type, s.Cnx, s.Port, s.Prefix, s.Nom, s.PortDevices);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::ProfileFile file;
  file.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const shell::Settings first = ReadAll(file);
  fuzz::Check(first.Debit != 0);

  shell::WriteSettings(file, first);
  platform::ProfileFile saved;
  saved.Parse(file.Text());
  const shell::Settings second = ReadAll(saved);

  shell::WriteSettings(saved, second);
  platform::ProfileFile again;
  again.Parse(saved.Text());
  const shell::Settings third = ReadAll(again);
  fuzz::Check(Written(second) == Written(third));
  if (second.Type == shell::HayesModem) fuzz::Check(second.Modem == third.Modem);
  fuzz::Check(saved.Text() == again.Text());
  return 0;
}
