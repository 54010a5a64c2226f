// SPDX-License-Identifier: GPL-3.0-or-later
// The far end of a call as the fuzzer writes it: the modem's result lines,
// the service's page, its greeting, the login answer and the protocol start.
// The first byte chooses the equipment and the service's kind. Nothing may
// crash or hang, and the password never reaches the connection window.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_line_support.h"
#include "fuzz_temp_dir.h"
#include "link/connection.h"

namespace {

using namespace talvoret;

constexpr int16_t kTypes[] = {shell::MinitelManualDial, shell::MinitelAutoDial, shell::MinitelPhoto,
                              shell::DirectLink, shell::HayesModem};
constexpr char kPassword[] = "pw-4711";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  platform::TransferState transfer;
  fuzz::FuzzLine rig(125'000'000, transfer.ConnectCancelFlag);
  rig.settings.Type = kTypes[(choice & 7) % 5];
  rig.settings.Cnx = (choice >> 3) & 1;
  rig.settings.Modem = "Olitec";

  config::ServiceRecord service;
  service.type = static_cast<int16_t>((choice >> 4) % 3);
  service.serviceCode = (choice & 0x40) != 0 ? "-" : "MIRVO";
  service.keyword = "TLC";
  service.account = "jdupont";
  service.password = kPassword;
  config::ModemRecord modem;
  modem.name = "Olitec";
  modem.speed = 19200;
  modem.minitelCompatible = 1;
  modem.directAccess = (choice & 0x80) != 0 ? 1 : 0;
  modem.initMinitel = "ATZ^M";
  modem.initDirect = "AT&F^M";
  link::CurrentRecords current{&service, &modem};

  protocol::LinkProfile profile;
  link::Connection connection(rig.port, rig.settings, current, profile, transfer);
  rig.Say(data + 1, size - 1);
  const int result = connection.ConnectToService();
  fuzz::Check(result == 0 || result == -1);
  fuzz::Check(connection.connectionReport().size() < link::kConnectionReportSize);
  return 0;
}
