// SPDX-License-Identifier: GPL-3.0-or-later
// The whole road of a download for every kind of equipment: the call placed
// by the user, the Minitel or the modem, the service code, the login and the
// protocol start, the opening exchange, the folder listing, a description,
// the file on disk, the leave request and the hang-up.

#include <gtest/gtest.h>

#include <string>

#include "integration/harness.h"

namespace talvoret::integration {
namespace {

// Pairs the client's equipment setup with the text its call must leave in the service's log;
// link.name also becomes the test's name.
struct ChainCase {
  LinkSetup link;
  const char* callPlaced;  // what the service's log says of the call
};

class ConnectionChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ConnectionChainTest, DialsLogsInListsAndDownloads) {
  const ChainCase& c = GetParam();
  Client client(c.link);
  service::ServiceConfig config = ServiceFor(c.link);
  service::GeneratedShape shape;
  shape.seed = 77;
  shape.folders = 2;
  shape.files = 12;
  shape.minSize = 20'000;
  shape.maxSize = 60'000;
  config.catalogue = service::GenerateCatalogue(shape);
  config.encoding.choice = service::EncodingChoice::Mix;
  // The damage is light, and nothing below demands that a byte was really hit, nor that the client
  // reported no errors: only the result must be whole.
  config.impairments.corruptRate = 2e-5;
  config.seed = 3;
  client.Serve(config);

  // Connect's own result and sessionResult are two separate checks. Both are ASSERTs, since the
  // folder, description and file steps need an open session.
  ASSERT_EQ(client.Connect(), 0) << client.Log();
  ASSERT_EQ(client.sessionResult, 0) << client.Log();
  EXPECT_TRUE(client.service().log().Contains(c.callPlaced)) << client.Log();
  EXPECT_TRUE(client.service().log().Contains("login accepted: account jdupont"));
  EXPECT_EQ(client.service().phase(), service::Phase::Transfer);
  EXPECT_EQ(client.profile, service::ProfileFor(config));
  // The log may name the account, but the password must show up neither in the status texts the
  // user sees nor in the log.
  for (const std::string& status : client.ui.connectionStatus)
    EXPECT_EQ(status.find(kPassword), std::string::npos) << status;
  EXPECT_FALSE(client.service().log().Contains(kPassword));
  EXPECT_EQ(client.bank.BankId, config.identity.bankId);

  // The top folder, a described file in it, then that file.
  bank::Bank& bank = client.bank;
  const uint32_t top = bank.TopFolderId;
  ASSERT_NE(bank.OpenFolder(top), 0u) << client.Log();
  // Zero stands for "none found". An entry needs both kind bits, the last match wins, and the
  // ASSERT_NE below stops the test if the generated catalogue holds no described file.
  uint32_t file = 0;
  for (const service::CatalogueEntry* e : config.catalogue->Children(top))
    if ((e->kind & service::kKindFile) && (e->kind & service::kKindHasDescription)) file = e->id;
  ASSERT_NE(file, 0u);
  // The id was just taken from this same catalogue, so Find has an entry to dereference.
  const service::CatalogueEntry& served = *config.catalogue->Find(file);
  EXPECT_EQ(bank.GetDescription(file), served.description);
  const std::string name = bank.EntryFileName(file);
  EXPECT_EQ(name, served.FileName());
  ASSERT_EQ(client.Download(file, name, 0), receive::TransferCompleted) << client.Log();
  // 77 repeats shape.seed and must change with it. Comparing inside EXPECT_TRUE keeps a mismatch
  // from printing tens of thousands of bytes.
  EXPECT_TRUE(ReadFile(client.Received(name)) == GeneratedContent(77, file, 0, served.size));
  EXPECT_TRUE(client.ui.messages.empty());
  EXPECT_FALSE(client.timedOut);

  client.Disconnect();
  EXPECT_FALSE(client.port.IsOpen());
  EXPECT_TRUE(client.service().log().Contains("request: leave")) << client.Log();
  // The equipment itself ended the call before the line went.
  if (c.link.type != shell::DirectLink || c.link.cnx != 0) {
    // Entries with "line closed" count in both totals, so exactly one "call ended" must have
    // another cause: with one line closure the first count has to be 2, with none it has to be 1.
    // Only the direct link with cnx 0 skips this.
    EXPECT_EQ(client.service().log().Count("call ended"),
              client.service().log().Count("call ended: line closed") + 1)
        << client.Log();
  }
}

// Fills in what every case must choose. Callers pass an empty LinkSetup, so the other fields keep
// their defaults until a caller changes them on the returned case. The type and the simulated
// equipment are set separately and have to agree.
ChainCase Case(LinkSetup link, const char* name, int16_t type, int16_t serviceType,
               service::EquipmentKind equipment, const char* callPlaced) {
  link.name = name;
  link.type = type;
  link.serviceType = serviceType;
  link.equipment = equipment;
  return {link, callPlaced};
}

ChainCase ManualDial() {
  ChainCase c = Case({}, "MinitelManualDial", shell::MinitelManualDial, config::ServiceMinitel,
                     service::EquipmentKind::MinitelTerminal, "call placed");
  // With no dialer the log is only expected to say "call placed", without the "dialled" of the
  // automatic case.
  c.link.dialer = false;
  return c;
}
ChainCase AutoDial() {
  return Case({}, "MinitelAutoDial", shell::MinitelAutoDial, config::ServiceMinitel,
              service::EquipmentKind::MinitelTerminal, "call placed: dialled");
}
ChainCase Photo() {
  ChainCase c = Case({}, "MinitelPhoto", shell::MinitelPhoto, config::ServiceMinitelPhoto,
                     service::EquipmentKind::MinitelTerminal, "call placed: dialled");
  c.link.photo = true;
  return c;
}
// Same equipment type as Photo, but with the ordinary Minitel service type and the photo flag left
// at its default.
ChainCase PhotoOnAPlainService() {
  return Case({}, "MinitelPhotoPlainService", shell::MinitelPhoto, config::ServiceMinitel,
              service::EquipmentKind::MinitelTerminal, "call placed: dialled");
}
ChainCase ModemMinitel() {
  return Case({}, "HayesMinitelService", shell::HayesModem, config::ServiceMinitel,
              service::EquipmentKind::HayesModem, "call placed");
}
ChainCase ModemDirect() {
  ChainCase c = Case({}, "HayesDirectAccess", shell::HayesModem, config::ServiceDirectAccess,
                     service::EquipmentKind::HayesModem, "call placed");
  c.link.directAccess = true;
  return c;
}
ChainCase Direct() {
  return Case({}, "DirectLink", shell::DirectLink, config::ServiceMinitel,
              service::EquipmentKind::DirectLink, "call placed: direct link");
}
ChainCase DirectCnx() {
  ChainCase c = Case({}, "DirectLinkWithCnx", shell::DirectLink, config::ServiceMinitel,
                     service::EquipmentKind::DirectLink, "call placed: Connexion/Fin");
  // A nonzero cnx also brings this direct link under the "call ended" check at the end of the
  // test.
  c.link.cnx = 1;
  return c;
}

// A case runs only if it is listed here; writing its function is not enough.
INSTANTIATE_TEST_SUITE_P(Equipment, ConnectionChainTest,
                         ::testing::Values(ManualDial(), AutoDial(), Photo(),
                                           PhotoOnAPlainService(), ModemMinitel(), ModemDirect(),
                                           Direct(), DirectCnx()),
                         [](const ::testing::TestParamInfo<ChainCase>& info) {
                           // GoogleTest needs these names to be unique and made of letters and
                           // digits, so link.name can hold no spaces or dashes.
                           return std::string(info.param.link.name);
                         });

}  // namespace
}  // namespace talvoret::integration
