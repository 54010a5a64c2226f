// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "service/service_harness.h"

namespace talvoret::service::testing {
namespace {

std::shared_ptr<const Catalogue> SmallCatalogue() {
  GeneratedShape shape;
  shape.folders = 2;
  shape.files = 5;
  return GenerateCatalogue(shape);
}

TEST(MinitelTerminal, AnswersIdentificationWithItsIdentity) {
  ServiceConfig config = MinitelConfigWith(SmallCatalogue());
  config.minitel.identity = "Pv2";
  Rig rig(config);
  // ESC 9 { is the Minitel request for identification. The terminal puts its identity between the
  // bytes 0x01 and 0x04.
  rig.client->Send("\x1b\x39\x7b");
  EXPECT_TRUE(rig.client->WaitFor("\x01Pv2\x04", kSecond));
  EXPECT_TRUE(rig.service->log().Contains("terminal identification answered: Pv2"));
}

TEST(MinitelTerminal, SilentTerminalSaysNothing) {
  ServiceConfig config = MinitelConfigWith(SmallCatalogue());
  config.minitel.answersIdentification = false;
  Rig rig(config);
  rig.client->Send("\x1b\x39\x7b");
  // 0x01 would open an identity, so its absence is enough to show that no answer began.
  EXPECT_FALSE(rig.client->WaitFor("\x01", 2 * kSecond));
  EXPECT_EQ(rig.service->phase(), Phase::Idle);
}

TEST(MinitelTerminal, DialSequencePlacesTheCallAndShowsThePage) {
  Rig rig(MinitelConfigWith(SmallCatalogue()));
  // The adjacent literals join, so the number dialled is 03615, as the log line below has it.
  rig.client->Send(
      "\x1b\x39S\x1b;a\\S0"
      "3615\x1b\x39h");
  ASSERT_TRUE(rig.client->WaitFor("\x0c", 2 * kSecond));
  EXPECT_TRUE(rig.service->log().Contains("call placed: dialled 03615"));
  EXPECT_EQ(rig.service->phase(), Phase::Page);
}

TEST(MinitelTerminal, WithoutDialerTheCallStartsOnConnexionFinOrAfterTheDelay) {
  ServiceConfig config = MinitelConfigWith(SmallCatalogue());
  config.minitel.hasDialer = false;
  {
    Rig rig(config);
    // The dialling sequence arrives but places no call here, as there is no dialer to act on it;
    // only the key that follows does.
    rig.client->Send("\x1b\x39S\x1b;a\\S3615\x1b\x39h");
    EXPECT_FALSE(rig.client->WaitFor("\x0c", 3 * kSecond));
    EXPECT_TRUE(rig.service->log().Contains("no dialer"));
    rig.client->Send("\x13\x49");
    EXPECT_TRUE(rig.client->WaitFor("\x0c", 2 * kSecond));
  }
  // Now the call also starts by itself after 5 s: nothing during the first 4 s, then the page
  // within the next 3 s, that is before 7 s.
  config.minitel.manualCallDelayMicros = 5 * kSecond;
  {
    Rig rig(config);
    EXPECT_FALSE(rig.client->WaitFor("\x0c", 4 * kSecond));
    EXPECT_TRUE(rig.client->WaitFor("\x0c", 3 * kSecond));
    EXPECT_TRUE(rig.service->log().Contains("call placed: call started by the user"));
  }
}

TEST(MinitelTerminal, HangUpSequenceEndsTheCallOnce) {
  Rig rig(MinitelConfigWith(SmallCatalogue()));
  ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
  // Connexion/Fin twice, then two ESC 9 sequences, all in one go. The rest of the sequence arrives
  // when the call may already be over, and must neither end it again nor place a new one.
  rig.client->Send("\x13\x49\x13\x49\x1b\x39g\x1b\x39W");
  rig.clock.Advance(5 * kSecond);
  EXPECT_EQ(rig.service->phase(), Phase::Idle);
  EXPECT_EQ(rig.service->callsEnded(), 1);
  EXPECT_EQ(rig.service->log().Count("call placed: "), 1);
  EXPECT_TRUE(rig.service->log().Contains("summary: call placed, logged in as jdupont"));
}

TEST(Login, FullExchangeUpToTheProtocolStart) {
  Rig rig(MinitelConfigWith(SmallCatalogue()));
  ScriptClient& c = *rig.client;
  c.Send("\x1b\x39S\x1b;a\\S3615\x1b\x39h");
  ASSERT_TRUE(c.WaitFor("\x0c"));
  // The keyword is accepted in lower case, while the log keeps it as it was typed. The two bytes
  // at the end are the Envoi key.
  c.Send("mirvo*TLV\x13\x41");
  ASSERT_TRUE(c.WaitFor("\r!TLV1!\r"));
  c.Send(c.LoginMessage("MIRVO", "jdupont", "s3cret"));
  ASSERT_TRUE(c.WaitFor("!TLV-OK!\rS@@1#"));
  // The protocol start repeats, keep-alives change nothing, until the answer.
  c.Send("\x04");
  ASSERT_TRUE(c.WaitFor("S@@1#S@@1#S@@1#", 5 * kSecond));
  EXPECT_EQ(rig.service->phase(), Phase::Sync);
  // The client's answer ends the repetition and moves the service from Sync to Transfer.
  c.Send("\x04\x0eMC12\r");
  rig.clock.Advance(kSecond);
  EXPECT_EQ(rig.service->phase(), Phase::Transfer);
  // Without this the starts already received would satisfy the wait below, which has to see that
  // no more are sent.
  c.received().clear();
  EXPECT_FALSE(c.WaitFor("S@@1#", 3 * kSecond));
  const ServiceLog& log = rig.service->log();
  EXPECT_TRUE(log.Contains("service code typed: mirvo*TLV"));
  EXPECT_TRUE(
      log.Contains("login: keyword=MIRVO account=jdupont password=*** modem=Minitel 1B init= "
                   "machine=PC system=Windows"));
  EXPECT_FALSE(log.Text().find("s3cret") != std::string::npos);
}

TEST(Login, EmptyServiceCodeStillGetsTheGreeting) {
  ServiceConfig config = MinitelConfigWith(SmallCatalogue());
  // With no service code to wait for, the greeting comes although nothing is typed on the page.
  config.serviceCode.clear();
  Rig rig(config);
  rig.client->Send("\x13\x49");
  ASSERT_TRUE(rig.client->WaitFor("\x0c"));
  EXPECT_TRUE(rig.client->WaitFor("!TLV1!\r", 3 * kSecond));
  EXPECT_TRUE(rig.service->log().Contains("nothing typed on the page"));
}

TEST(Login, UnknownServiceCodeGetsNoGreeting) {
  Rig rig(MinitelConfigWith(SmallCatalogue()));
  rig.client->Send("\x13\x49");
  ASSERT_TRUE(rig.client->WaitFor("\x0c"));
  rig.client->Send("OTHER*TLV\x13\x41");
  EXPECT_FALSE(rig.client->WaitFor("!TLV1!", 5 * kSecond));
  EXPECT_TRUE(rig.service->log().Contains("unknown service OTHER"));
}

// `line` is what the caller reads after the error mark, `why` the reason written to the log.
struct RefusalCase {
  const char* keyword;
  const char* account;
  const char* password;
  const char* line;
  const char* why;
};

class LoginRefusal : public ::testing::TestWithParam<RefusalCase> {};

std::string RefusalName(const ::testing::TestParamInfo<RefusalCase>& info) {
  // The names are taken by index, so they follow the order of the cases in
  // INSTANTIATE_TEST_SUITE_P: a new case needs its name at the same place here. GoogleTest wants
  // them unique and made of letters and digits.
  static constexpr const char* kNames[] = {"WrongPassword", "UnknownAccount",
                                           "OtherAccountsPassword", "UnknownKeyword"};
  return kNames[info.index];
}

TEST_P(LoginRefusal, RefusesWithALineAndWaitsForTheHangUp) {
  const RefusalCase& rc = GetParam();
  ServiceConfig config = MinitelConfigWith(SmallCatalogue());
  // A second account lets one case pair "other" with the password of jdupont, which exists but
  // belongs to someone else.
  config.accounts.push_back({"MIRVO", "other", "pw2"});
  Rig rig(config);
  ScriptClient& c = *rig.client;
  c.Send("\x13\x49");
  ASSERT_TRUE(c.WaitFor("\x0c"));
  c.Send("MIRVO*TLV\x13\x41");
  ASSERT_TRUE(c.WaitFor("!TLV1!\r"));
  c.Send(c.LoginMessage(rc.keyword, rc.account, rc.password));
  ASSERT_TRUE(c.WaitFor(std::string("!TLV-ERR!\r") + rc.line + "\r"));
  EXPECT_EQ(rig.service->phase(), Phase::Refused);
  EXPECT_TRUE(rig.service->log().Contains(std::string("login refused: ") + rc.why));
  // Looks for the password as a value in the log, between "=" and a space, the way the login line
  // writes its fields.
  EXPECT_EQ(rig.service->log().Text().find(std::string("=") + rc.password + " "),
            std::string::npos);
  // The refused caller is not cut off: the service stays in Refused until this hang-up brings it
  // back to Idle.
  c.Send("\x13\x49\x13\x49\x1b\x39g\x1b\x39W");
  rig.clock.Advance(kSecond);
  EXPECT_EQ(rig.service->phase(), Phase::Idle);
  EXPECT_TRUE(rig.service->log().Contains("not logged in"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginRefusal,
    ::testing::Values(RefusalCase{"MIRVO", "jdupont", "wrong",
                                  "Identifiant ou mot de passe incorrect", "account or password"},
                      RefusalCase{"MIRVO", "nobody", "s3cret",
                                  "Identifiant ou mot de passe incorrect", "account or password"},
                      RefusalCase{"MIRVO", "other", "s3cret",
                                  "Identifiant ou mot de passe incorrect", "account or password"},
                      RefusalCase{"TLC", "jdupont", "s3cret", "Mot cle inconnu",
                                  "unknown keyword"}),
    RefusalName);

// `lines` are the words the modem gives after dialling, a connection or a failure. With
// `directAccess` the page follows the connection at once; without it the terminal is asked for its
// identity first.
ServiceConfig ModemConfig(std::vector<std::string> lines, bool directAccess) {
  ServiceConfig config = MinitelConfigWith(SmallCatalogue());
  config.equipment = EquipmentKind::HayesModem;
  config.modem.connectLines = std::move(lines);
  config.modem.directAccess = directAccess;
  return config;
}

TEST(HayesModem, EchoesAndAnswersInitialisationStrings) {
  Rig rig(ModemConfig({"CONNECT 1200/75"}, false));
  ScriptClient& c = *rig.client;
  c.Send("ATZ\r");
  ASSERT_TRUE(c.WaitFor("ATZ\r\r\nOK\r\n", kSecond));
  // E0 turns the echo off only for what comes next, so this line is still echoed in full.
  c.Send("AT&F E0 V1 S0=0 X4\r");
  ASSERT_TRUE(c.WaitFor("AT&F E0 V1 S0=0 X4\r\r\nOK\r\n", kSecond));
  c.received().clear();
  // V0 applies to its own answer already: 0 in place of OK, followed by a carriage return alone.
  c.Send("ATV0\r");
  ASSERT_TRUE(c.WaitFor("0\r", kSecond));
  EXPECT_EQ(c.received(), "0\r");  // no echo after E0, numeric after V0
  // 0x01 is no valid value for Q, and 4 is the numeric form of ERROR.
  c.Send("ATQ\x01\r");
  EXPECT_TRUE(c.WaitFor("4\r", kSecond));
}

TEST(HayesModem, MinitelServiceAsksTheTerminalIdentity) {
  Rig rig(ModemConfig({"CONNECT 1200/75"}, false));
  ScriptClient& c = *rig.client;
  c.Send("ATDP03615\r");
  ASSERT_TRUE(c.WaitFor("\r\nCONNECT 1200/75\r\n", 3 * kSecond));
  ASSERT_TRUE(c.WaitFor("\x1b\x39\x7b", kSecond));
  EXPECT_EQ(rig.service->phase(), Phase::Identify);
  // The page must wait for the identity, which is sent only in the next step.
  EXPECT_EQ(c.received().find('\x0c'), std::string::npos);
  c.Send("\x01Su0\x04");
  ASSERT_TRUE(c.WaitFor("\x0c", kSecond));
  const ServiceLog& log = rig.service->log();
  EXPECT_TRUE(log.Contains("modem: dialling (pulse) 03615"));
  EXPECT_TRUE(log.Contains("terminal identity from the client: Su0"));
  EXPECT_TRUE(log.Contains("call placed: modem dialled 03615"));
}

TEST(HayesModem, DirectAccessConnectsWithItsLinesAndNoIdentification) {
  Rig rig(ModemConfig({"CONNECT 2400", "PROTOCOL: LAPM"}, true));
  ScriptClient& c = *rig.client;
  c.Send("ATDT3615\r");
  ASSERT_TRUE(c.WaitFor("\r\nCONNECT 2400\r\n\r\nPROTOCOL: LAPM\r\n\x0c", 3 * kSecond));
  // The request for identification begins with ESC, so finding none shows that the terminal was
  // not asked.
  EXPECT_EQ(c.received().find('\x1b'), std::string::npos);
  EXPECT_EQ(rig.service->profile(), protocol::LinkProfile::Fast8Bit());
}

TEST(HayesModem, FailureWordLeavesTheModemInCommandMode) {
  for (const char* word : {"BUSY", "NO CARRIER"}) {
    Rig rig(ModemConfig({word}, true));
    ScriptClient& c = *rig.client;
    c.Send("ATDT3615\r");
    ASSERT_TRUE(c.WaitFor(std::string("\r\n") + word + "\r\n", 3 * kSecond));
    EXPECT_FALSE(c.WaitFor("\x0c", 3 * kSecond));
    EXPECT_EQ(rig.service->log().Count("call placed: "), 0);
    // The echo and the OK show that the modem still takes commands after the failed call.
    c.Send("AT\r");
    EXPECT_TRUE(c.WaitFor("AT\r\r\nOK\r\n", kSecond));
  }
}

TEST(HayesModem, EscapeNeedsTheGuardTimeThenHangsUp) {
  Rig rig(ModemConfig({"CONNECT 2400"}, true));
  ScriptClient& c = *rig.client;
  c.Send("ATDT3615\r");
  ASSERT_TRUE(c.WaitFor("\x0c", 3 * kSecond));
  // "+++" right after data is just data.
  c.Send("x+++");
  rig.clock.Advance(3 * kSecond);
  EXPECT_FALSE(rig.service->log().Contains("escape to command mode"));
  // With the guard time before and after, it is the escape.
  rig.clock.Advance(1100'000);
  for (int i = 0; i < 3; ++i) {
    c.Send("+");
    rig.clock.Advance(135'000);
  }
  // Leaves only what arrives after the three characters, so the OK found below is the answer to
  // the escape.
  c.received().clear();
  rig.clock.Advance(1100'000);
  ASSERT_TRUE(c.WaitFor("\r\nOK\r\n", kSecond));
  c.Send("ATH\r\n");
  ASSERT_TRUE(c.WaitFor("ATH\r\r\nOK\r\n", kSecond));
  EXPECT_TRUE(rig.service->log().Contains("call ended: modem hang-up (ATH)"));
  EXPECT_EQ(rig.service->phase(), Phase::Idle);
}

TEST(DirectLink, WaitsForConnexionFinWhenAskedTo) {
  ServiceConfig config = MinitelConfigWith(SmallCatalogue());
  config.equipment = EquipmentKind::DirectLink;
  config.direct.waitForConnexionKey = true;
  Rig rig(config);
  // A direct link has no call to place, so without the option the page would come at once, as in
  // the next test.
  EXPECT_FALSE(rig.client->WaitFor("\x0c", 3 * kSecond));
  rig.client->Send("\x13\x49");
  EXPECT_TRUE(rig.client->WaitFor("\x0c", kSecond));
  EXPECT_EQ(rig.service->profile(), protocol::LinkProfile::Fast8Bit());
}

TEST(DirectLink, StartsAtOnceOtherwiseAndPagesAgainWhenNobodyLogsIn) {
  ServiceConfig config = MinitelConfigWith(SmallCatalogue());
  config.equipment = EquipmentKind::DirectLink;
  config.serviceCode.clear();
  Rig rig(config);
  ASSERT_TRUE(rig.client->WaitFor("\x0c", kSecond));
  ASSERT_TRUE(rig.client->WaitFor("!TLV1!\r", 3 * kSecond));
  // Removes the first page, whose form feed would otherwise satisfy the wait for the second one.
  rig.client->received().clear();
  // No login message is sent in the meantime. On a direct link the service then starts over with
  // the page and does not end the call.
  EXPECT_TRUE(rig.client->WaitFor("\x0c", 20 * kSecond));
  EXPECT_TRUE(rig.service->log().Contains("no login message: page sent again"));
}

}  // namespace
}  // namespace talvoret::service::testing

namespace talvoret::service::testing {
namespace {

TEST(DirectLink, ConnexionFinBeforeTheLoginShowsThePageAgain) {
  ServiceConfig config = MinitelConfigWith(SmallCatalogue());
  config.equipment = EquipmentKind::DirectLink;
  Rig rig(config);
  ASSERT_TRUE(rig.client->WaitFor("\x0c", kSecond));
  rig.client->received().clear();
  // The key that hangs up a Minitel call only restarts the page here, before the login: a new form
  // feed arrives and no call is counted as ended.
  rig.client->Send("\x13\x49");
  ASSERT_TRUE(rig.client->WaitFor("\x0c", kSecond));
  EXPECT_EQ(rig.service->callsEnded(), 0);
  EXPECT_TRUE(rig.service->log().Contains("page again"));
}

}  // namespace
}  // namespace talvoret::service::testing
