// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/scripted_peer.h"
#include "platform/memory_serial.h"
#include "support/fake_ui.h"

namespace talvoret::link {
namespace {

using platform::Framing;
using platform::TicksToMicros;
using protocol::LinkProfile;
using testing::Chatterer;
using testing::ScriptedPeer;

// Runs the connection code from dialling through login, synchronisation and hang-up against a
// scripted remote end, in virtual time. The fixture joins an in-memory serial line, a virtual
// clock and a fake window. The program writes to the line, a scripted peer waits for given text
// and answers some ticks later, and an observer notes the tick of each written byte. Tests then
// compare return codes, status lines, written bytes and ticks. Actors see the line when the clock
// runs them, so a test that reads ticks right after a call may first have to run them once more.
// Cancellation comes through the window's pump callback, which sets the shared transfer flag.
constexpr char kMinitelHangUp[] = "\x13\x49\x13\x49\x1b\x39\x67\x1b\x39\x57";
constexpr char kNoAnswer[] = "Pas de réponse! Vérifiez le paramétrage et les connexions.";
constexpr char kCancelled[] = "Annulation: déconnexion en cours";
constexpr char kNotCallable[] = "Ce service ne peut pas être appelé avec le modem configuré";
// Begins with a colon because it is appended to kNotCallable to form one status line.
constexpr char kDirectNeedsModem[] =
    ": un service d'accès direct s'appelle par un modem Hayes ([Comm] Type=80). Sur une liaison "
    "directe (Type=64) ou par un Minitel, donnez au service le type Minitel.";

// The tick at which each byte the program writes reaches the line.
class Stamps : public platform::VirtualActor {
 public:
  explicit Stamps(platform::MemoryLine& line) : line_(line) {}
  void Run(int64_t now) override {
    // Bytes written since the last run share one tick. An unpaced burst therefore shows gaps of 0,
    // while pacing that moves the clock between bytes shows up as a difference.
    for (; seen_ < line_.client().Written().size(); ++seen_) {
      ticks.push_back(platform::MicrosToTicks(now));
    }
  }
  // Asks for no wake-up of its own, so watching the line adds no event to the clock and cannot
  // alter the timing being measured.
  int64_t NextWakeMicros() override { return INT64_MAX; }
  // Goes together with clearing the written bytes: if seen_ stayed above the new size, the next
  // bytes would get no stamp and the indexes would no longer match Written().
  void Reset() {
    ticks.clear();
    seen_ = 0;
  }
  std::vector<int32_t> ticks;

 private:
  platform::MemoryLine& line_;
  size_t seen_ = 0;
};

// Defaults describe a hand-dialled Minitel call on port 1, the one port with a device behind it.
// Tests change the settings and records before calling, and the connection sees the changes
// through the references and pointers it was built with.
class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() {
    factory.Attach("/dev/ttyS0", &line.client());
    settings.Port = 1;
    settings.Type = shell::MinitelManualDial;
    service.number = "3615";
    service.serviceCode = "MIRVO";
    service.keyword = "TLC";
    service.account = "jdupont";
    service.password = "s3cr3t!x";
    modem.name = "Olitec";
    modem.speed = 19200;
    profile = {false, true, 1, 1};
    clock.AddActor(&peer);
    clock.AddActor(&stamps);
  }
  // The clock was given plain pointers to these two members, so they are taken off before they are
  // destroyed.
  ~ConnectionTest() override {
    clock.RemoveActor(&peer);
    clock.RemoveActor(&stamps);
  }
  std::string Written() { return line.client().Written(); }
  // Back to a closed port, an empty line and a clean window between cases.
  void MemoryReset() {
    port.ClosePort();
    line.client().ClearWritten();
    stamps.Reset();
    // Clearing the written bytes leaves the other direction alone. Input left over from one case
    // would otherwise be read as the start of the next.
    uint8_t byte;
    while (line.client().HasInput()) line.client().Read(&byte, 1);
    ui.connectionStatus.clear();
    ui.messages.clear();
    ui.onPump = nullptr;
    transfer = {};
    // The factory's count runs on through the whole test, so a case that must not open the port
    // compares against this value rather than against zero. Settings, records and the clock also
    // keep their values across a reset.
    opensBefore = factory.opens();
  }
  bool AnyStatusContains(const std::string& text) const {
    for (const auto& s : ui.connectionStatus) {
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Cancels once the virtual clock reaches `tick`.
  void CancelAt(int32_t tick) {
    ui.onPump = [this, tick] {
      if (clock.TickCount() >= tick) transfer.ConnectCancelFlag = 1;
    };
  }

  platform::MemoryLine line;
  platform::MemorySerialFactory factory;
  // The extra 7 ms start the clock inside tick 1000 rather than on its edge.
  platform::VirtualClock clock{TicksToMicros(1000) + 7'000};
  talvoret::testing::FakeUi ui;
  shell::Settings settings;
  SerialPort port{factory, clock, ui, settings};
  config::ServiceRecord service;
  config::ModemRecord modem;
  CurrentRecords current{&service, &modem};
  LinkProfile profile;
  platform::TransferState transfer;
  Connection connection{port, settings, current, profile, transfer};
  ScriptedPeer peer{line};
  Stamps stamps{line};
  int opensBefore = 0;
};

// Builds the login expected for the fixture's account. The password holds a "!", the same
// character that separates the fields, and is expected unescaped. With both arguments empty the
// login is 42 bytes, which takes 84 ticks at 2 ticks a byte on a 7-bit link.
std::string Login(const std::string& modemName, const std::string& init) {
  return "\r!TLV2!TLC!jdupont!s3cr3t!x!" + modemName + "!" + init + "!PC!Windows!\r";
}

TEST_F(ConnectionTest, EveryCallableKindDialsAndLogsIn) {
  // The pieces are separate literals because a \x escape takes in every hex digit that follows:
  // "\x1b9S" in one piece would be read as \x1b9 and then S. The "0" is the outside-line prefix,
  // which the status texts leave out.
  const std::string minitelDial =
      "\x1b"
      "9S"
      "\x1b"
      ";a\\S"
      "0"
      "3615"
      "\x1b"
      "9h";
  // One row is one pairing of line type and service type. The number in the label is their sum, so
  // type 80 with service type 2 is kind 82. `paced` stands for both the 7-bit framing and the
  // 2-tick gap between login bytes.
  struct Case {
    const char* what;
    int16_t type;
    int16_t serviceType;
    uint8_t dc, cnx;
    int32_t speed;
    bool paced;
    LinkProfile profile;
    std::string beforePage;  // what the program sends before the service's page
    std::string modemName;
    // The login keeps the caret notation, "ATZ^M", while the modem itself is sent the real
    // carriage return, as beforePage shows.
    std::string init;  // as the login carries it
    std::vector<std::string> statuses;
  };
  const Case cases[] = {
      {"16 manual dial",
       16,
       0,
       0,
       0,
       1200,
       true,
       LinkProfile::Slow7Bit(),
       "",
       "Minitel 1B",
       "",
       {"Veuillez composer le 3615 sur votre téléphone, puis appuyez sur Connexion/Fin."}},
      {"32 minitel dials",
       32,
       0,
       0,
       0,
       1200,
       true,
       LinkProfile::Slow7Bit(),
       minitelDial,
       "Minitel 2",
       "",
       {"Composition du 3615..."}},
      {"48 photo on a minitel service",
       48,
       0,
       0,
       0,
       1200,
       true,
       LinkProfile::Slow7Bit(),
       minitelDial,
       "Minitel Photo",
       "",
       {"Composition du 3615..."}},
      {"49 photo service",
       48,
       1,
       0,
       0,
       4800,
       false,
       LinkProfile::Photo8Bit(),
       minitelDial,
       "Minitel Photo",
       "",
       {"Composition du 3615..."}},
      {"64 with Cnx", 64, 0, 0, 1, 19200, false, LinkProfile::Fast8Bit(), "\x13\x49", "", "", {}},
      {"64 without Cnx", 64, 0, 0, 0, 19200, false, LinkProfile::Fast8Bit(), "", "", "", {}},
      {"80 modem, pulse",
       80,
       0,
       1,
       0,
       1200,
       true,
       LinkProfile::Slow7Bit(),
       "ATZ\rATDP03615\r",
       "Olitec",
       "ATZ^M",
       {"Initialisation du modem...", "Composition du 3615..."}},
      {"82 direct access, tone",
       80,
       2,
       0,
       0,
       19200,
       false,
       LinkProfile::Fast8Bit(),
       "AT&FX2S7=60\rATDT03615\r",
       "Olitec",
       "AT&FX2S7=60^M",
       {"Initialisation du modem...", "Composition du 3615..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryReset();
    settings.Type = c.type;
    settings.DC = c.dc;
    settings.Cnx = c.cnx;
    settings.Prefix = "0";
    settings.Modem = c.modemName;
    service.type = c.serviceType;
    // The script follows the exchange step by step. The page starting with a form feed makes the
    // program type the service code and "*TLV", the "!TLV1!" greeting draws the login, and
    // "!TLV-OK!" ends it with success. The fixture's own peer has no steps here and stays quiet.
    ScriptedPeer remote(line);
    remote
        .Then(c.beforePage, 30,
              "\x0c"
              "page\r")
        .Then("*TLV\x13\x41", 10, "!TLV1!\r")
        .Then("!Windows!\r", 10, "!TLV-OK!\r");
    clock.AddActor(&remote);
    EXPECT_EQ(connection.DialAndLogin(), 0);
    // The remote lives for one pass of the loop, so it must leave the clock before the pass ends.
    clock.RemoveActor(&remote);

    EXPECT_EQ(factory.last().speed, c.speed);
    EXPECT_EQ(factory.last().framing, c.paced ? Framing::SevenEvenOne : Framing::EightNoneOne);
    EXPECT_EQ(profile, c.profile);
    EXPECT_TRUE(port.IsOpen());
    const std::string login = Login(c.modemName, c.init);
    EXPECT_EQ(Written(), c.beforePage + "MIRVO*TLV\x13\x41" + login);

    std::vector<std::string> statuses = c.statuses;
    statuses.push_back("Envoi de \"MIRVO\"...");
    statuses.push_back("Communication établie avec le serveur, envoi des paramètres...");
    EXPECT_EQ(ui.connectionStatus, statuses);

    // The login's bytes: 135 ms (2 ticks) apart on a 7-bit link, at once otherwise.
    clock.RunActors();
    ASSERT_GE(stamps.ticks.size(), login.size());
    // The login is the last thing written, so its stamps are the last login.size() ones. The gap
    // before its first byte is left out, since that byte follows the wait for the greeting.
    const std::vector<int32_t> ticks(stamps.ticks.end() - static_cast<long>(login.size()),
                                     stamps.ticks.end());
    for (size_t i = 1; i < ticks.size(); ++i) {
      ASSERT_EQ(ticks[i] - ticks[i - 1], c.paced ? 2 : 0) << "byte " << i;
    }
    port.ClosePort();
  }
}

TEST_F(ConnectionTest, ModemInitialisationPausesASecondAfterEachCarriageReturn) {
  settings.Type = shell::HayesModem;
  settings.DC = 1;
  settings.Prefix = "0";
  // The service type is left at its default, so this is the string used, and not the one for
  // direct access.
  modem.initMinitel = "ATZ^MAT&F^M";
  CancelAt(0);  // leave once the dial command is out
  const int32_t start = clock.TickCount();
  EXPECT_EQ(connection.DialAndLogin(), -1);
  const std::string expected = "ATZ\rAT&F\rATDP03615\r";
  ASSERT_GE(Written().size(), expected.size());
  EXPECT_EQ(Written().substr(0, expected.size()), expected);
  // On this 7-bit link a byte takes 2 ticks and a carriage return in the initialisation adds 18
  // more. "ATZ\r" goes at 0, 2, 4 and 6, so the next byte goes at 6 + 2 + 18 = 26. The second
  // return, at 34, gives 54 in the same way, and the dial command then runs from 54 to 72 without
  // a pause inside.
  const std::vector<int32_t> want = {start,      start + 2,  start + 4,  start + 6,  start + 26,
                                     start + 28, start + 30, start + 32, start + 34, start + 54,
                                     start + 56, start + 58, start + 60, start + 62, start + 64,
                                     start + 66, start + 68, start + 70, start + 72};
  // The 19 stamps are 4 + 5 + 10 bytes, the two initialisation commands and the dial command. What
  // the cancelled call writes afterwards is not compared.
  EXPECT_EQ(std::vector<int32_t>(stamps.ticks.begin(), stamps.ticks.begin() + 19), want);
}

TEST_F(ConnectionTest, CaretNotation) {
  // Opened with 8 bits, where bytes are not paced, so the ticks counted below come from the pauses
  // alone.
  ASSERT_EQ(port.OpenPort(1, 19200, false), 0);
  struct Case {
    const char* text;
    std::string bytes;
    int32_t ticks;
  };
  // A caret turns the next character into its control code, in either case: "^M" and "^m" give
  // 0x0d, and "^^" gives 0x5e - 0x40 = 0x1e. A caret at the very end is dropped. The carriage
  // return brings the 18-tick pause and the line feed brings none, so "^m^J" takes 18 ticks and
  // not 36.
  const Case cases[] = {
      {"ATZ^M", "ATZ\r", 18},
      {"^^", "\x1e", 0},
      {"AT^", "AT", 0},
      {"^m^J", "\r\n", 18},
      {"A^[B",
       "A\x1b"
       "B",
       0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    line.client().ClearWritten();
    const int32_t start = clock.TickCount();
    connection.SendModemString(c.text);
    EXPECT_EQ(Written(), c.bytes);
    EXPECT_EQ(clock.TickCount() - start, c.ticks);
  }
}

TEST_F(ConnectionTest, KindsThatCannotBeCalledNeverTouchTheLine) {
  // The leading number in a label is again line type plus service type. Both modem abilities are
  // set in the rows about a wrong pairing, so the refusal there cannot come from the modem record.
  // The rows named "without" clear the one ability their kind depends on.
  struct Case {
    const char* what;
    int16_t type;
    int16_t serviceType;
    int16_t minitelCompatible, directAccess;
    bool withService, withModem;
    std::string status;
  };
  const Case cases[] = {
      {"33", 32, 1, 1, 1, true, true,
       std::string(kNotCallable) +
           ": un service Minitel Photo s'appelle par un Minitel Photo ([Comm] Type=48). Sinon, "
           "donnez au service le type Minitel."},
      {"18", 16, 2, 1, 1, true, true, std::string(kNotCallable) + kDirectNeedsModem},
      {"65", 64, 1, 1, 1, true, true,
       std::string(kNotCallable) +
           ": un service Minitel Photo s'appelle par un Minitel Photo ([Comm] Type=48). Sinon, "
           "donnez au service le type Minitel."},
      {"66: a direct link calls a service of type Minitel", 64, 2, 1, 1, true, true,
       std::string(kNotCallable) + kDirectNeedsModem},
      {"81", 80, 1, 1, 1, true, true,
       std::string(kNotCallable) +
           ": un service Minitel Photo s'appelle par un Minitel Photo ([Comm] Type=48). Sinon, "
           "donnez au service le type Minitel."},
      {"80 without V23", 80, 0, 0, 1, true, true,
       std::string(kNotCallable) + ": le modem \"" + modem.name +
           "\" n'est pas compatible Minitel (V23). Choisissez un modem qui l'est, ou donnez au "
           "service le type accès direct si c'en est un."},
      {"82 without direct access", 80, 2, 1, 0, true, true,
       std::string(kNotCallable) + ": le modem \"" + modem.name +
           "\" ne permet pas l'accès direct. Choisissez un modem qui le permet, ou donnez au "
           "service le type Minitel."},
      {"type 0", 0, 0, 1, 1, true, true,
       "Vous n'avez pas défini le type de modem! Annulez, puis cliquez sur \"Configuration "
       "modem\"."},
      {"no service", 32, 0, 1, 1, false, true,
       "Aucun service n'est choisi! Annulez, puis choisissez un service."},
      {"no modem", 80, 0, 1, 1, true, false,
       "Aucun modem n'est choisi! Annulez, puis cliquez sur \"Configuration modem\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryReset();
    settings.Type = c.type;
    service.type = c.serviceType;
    modem.minitelCompatible = c.minitelCompatible;
    modem.directAccess = c.directAccess;
    current.service = c.withService ? &service : nullptr;
    current.modem = c.withModem ? &modem : nullptr;
    EXPECT_EQ(connection.DialAndLogin(), -1);
    // Comparing the whole list shows that the refusal comes before any dialling status. The reason
    // goes to the status line and not to a message box, which the empty message list confirms
    // below.
    EXPECT_EQ(ui.connectionStatus, std::vector<std::string>{c.status});
    EXPECT_EQ(connection.lastFailure(), ConnectFailure::Configuration);
    EXPECT_EQ(factory.opens(), opensBefore);
    EXPECT_TRUE(ui.messages.empty());
  }
}

TEST_F(ConnectionTest, ARefusedKindLeavesTheSevenBitProfile) {
  settings.Type = shell::MinitelAutoDial;
  service.type = config::ServiceMinitelPhoto;
  EXPECT_EQ(connection.DialAndLogin(), -1);
  // Even a call refused before the port is opened sets the profile, so code reading it afterwards
  // finds the 7-bit one.
  EXPECT_EQ(profile, LinkProfile::Slow7Bit());
}

TEST_F(ConnectionTest, APortThatDoesNotOpenIsReportedByTheBox) {
  settings.Port = 4;
  // DialAndLogin returns -2 for a port that does not open and -1 for its other failures.
  // ConnectToService turns both into -1, so its callers tell them apart through lastFailure().
  EXPECT_EQ(connection.DialAndLogin(), -2);
  ASSERT_EQ(ui.messages.size(), 1u);
  // No pump callback is set, so nothing here could raise the cancel flag. If the call waited for a
  // cancel after the box, it would not return.
  EXPECT_EQ(connection.ConnectToService(), -1);
  EXPECT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(transfer.ConnectCancelFlag, 0) << "no wait for Annuler after a box";
}

TEST_F(ConnectionTest, GreetingAfterALineFeedIsNotRecognised) {
  // The greeting must be the whole line. The line feed counts as its first character, so the line
  // reads "\n!TLV1!" and does not match.
  peer.Then("", 10, "\x0c").Then("*TLV\x13\x41", 5, "\n!TLV1!\r");
  const int32_t start = clock.TickCount();
  EXPECT_EQ(connection.DialAndLogin(), -1);
  EXPECT_EQ(Written().find("!TLV2!"), std::string::npos);
  EXPECT_EQ(ui.connectionStatus.back(), kNoAnswer);
  EXPECT_EQ(Written().substr(Written().size() - 10), kMinitelHangUp);
  // The hang-up is the last 10 bytes, so this stamp belongs to its first byte and marks the moment
  // the call was given up. 2184 ticks are 120 seconds at 18.2 ticks a second.
  EXPECT_FALSE(port.IsOpen());
  // Gave up at the first idle check more than 2184 ticks after dialing.
  EXPECT_EQ(stamps.ticks[stamps.ticks.size() - 10], start + 2185);
}

TEST_F(ConnectionTest, NothingIsTypedForAnEmptyOrDashedServiceCode) {
  // A leading dash is enough to suppress the code, whatever follows it. The "*TLV" request is left
  // out along with the code, so the remote has to send its greeting unasked.
  for (const char* code : {"", "-", "-MIRVO"}) {
    SCOPED_TRACE(code);
    MemoryReset();
    service.serviceCode = code;
    ScriptedPeer remote(line);
    remote
        .Then("", 10,
              "\x0c"
              "!TLV1!\r")
        .Then("!Windows!\r", 3, "!TLV-OK!\r");
    clock.AddActor(&remote);
    EXPECT_EQ(connection.DialAndLogin(), 0);
    clock.RemoveActor(&remote);
    EXPECT_EQ(Written(), Login("", ""));
    EXPECT_FALSE(AnyStatusContains("Envoi de"));
    port.ClosePort();
  }
}

TEST_F(ConnectionTest, ModemReportLinesThenNoCarrierOnDirectAccess) {
  settings.Type = shell::HayesModem;
  service.type = config::ServiceDirectAccess;
  // Report lines are joined and the whole text is shown again as each one arrives, so the second
  // status repeats the first. The unknown line is skipped. The line feed left after each carriage
  // return does not spoil the next match, whereas it does for the "!TLV1!" greeting.
  peer.Then("ATDT3615\r", 20, "CONNECT 2400\r\nignored line\r\nPROTOCOL: LAPM\r\n")
      .Then("", 20, "NO CARRIER\r\n");
  EXPECT_EQ(connection.DialAndLogin(), -1);
  const std::vector<std::string> expected = {"Initialisation du modem...", "Composition du 3615...",
                                             "CONNECT 2400\r", "CONNECT 2400\rPROTOCOL: LAPM\r",
                                             "NO CARRIER"};
  EXPECT_EQ(ui.connectionStatus, expected);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(Written().find("+++"), std::string::npos) << "closed without the hang-up sequence";
}

TEST_F(ConnectionTest, ModemFailureWordsEndADirectAccessCall) {
  for (const char* word :
       {"ERROR", "NO DIALTONE", "NO ANSWER", "MODEM IN USE", "DIALING DISABLED", "FORBIDDEN NUMBER",
        "LISTED BLACK NUMBER", "BLACKLISTED NUMBER", "DELAYED CALL", "NO CARRIER", "BUSY"}) {
    SCOPED_TRACE(word);
    MemoryReset();
    settings.Type = shell::HayesModem;
    service.type = config::ServiceDirectAccess;
    ScriptedPeer modemPeer(line);
    // "BUSYX" comes first to show that a failure word must fill the line, a mere prefix being
    // ignored. The word under test ends with a line feed, which closes a line as a carriage return
    // does.
    modemPeer.Then("ATDT3615\r", 5, std::string("BUSYX\r") + word + "\n");
    clock.AddActor(&modemPeer);
    EXPECT_EQ(connection.DialAndLogin(), -1);
    clock.RemoveActor(&modemPeer);
    EXPECT_EQ(ui.connectionStatus.back(), word);
    EXPECT_FALSE(port.IsOpen());
  }
}

TEST_F(ConnectionTest, TheConnectionReportNeverOverruns) {
  settings.Type = shell::HayesModem;
  service.type = config::ServiceDirectAccess;
  std::string lines;
  for (int i = 0; i < 8; ++i)
    lines += "CONNECT " + std::string(40, static_cast<char>('a' + i)) + "\r";
  lines += "CARRIER " + std::string(200, 'z') + "\r";  // kept to 120, still too long
  peer.Then("ATDT3615\r", 5, lines).Then("", 5, "BUSY\r");
  EXPECT_EQ(connection.DialAndLogin(), -1);
  const std::string& report = connection.connectionReport();
  EXPECT_LT(report.size(), kConnectionReportSize);
  // Lines that no longer fit are dropped whole. The first four make 196 characters, while a fifth
  // would make 245. The report thus still starts with the "a" line and ends on a carriage return.
  EXPECT_EQ(report.size(), 4u * 49u);
  EXPECT_EQ(report.substr(0, 9), "CONNECT a");
  EXPECT_EQ(report.back(), '\r');
}

TEST_F(ConnectionTest, AMinitelServiceThroughAModemIgnoresModemWordsUntilTheLimit) {
  settings.Type = shell::HayesModem;
  // The same words end a direct access call at once. Here the service is of the Minitel type, so
  // the line is passed over and the call runs on until the time limit, then hangs up with the
  // modem's escape sequence.
  peer.Then("ATDT3615\r", 5, "NO CARRIER\r\n");
  EXPECT_EQ(connection.DialAndLogin(), -1);
  EXPECT_EQ(ui.connectionStatus.back(), kNoAnswer);
  EXPECT_NE(Written().find("+++"), std::string::npos);
  EXPECT_EQ(Written().substr(Written().size() - 5), "ATH\r\n");
}

TEST_F(ConnectionTest, IdentificationIsAnsweredOnceThroughAModem) {
  settings.Type = shell::HayesModem;
  // The first request arrives with its escape byte doubled and must still be recognised. The
  // second is sent after the answer and must draw nothing, which the search from first + 1 checks.
  peer.Then("ATDT3615\r", 5,
            "\x1b\x1b"
            "9{")
      .Then("\x01Su0\x04", 5,
            "\x1b"
            "9{"
            "\x1b"
            "9x")
      .Then("", 5, "\x0c")
      .Then("MIRVO*TLV\x13\x41", 5, "!TLV1!\r")
      .Then("!Windows!\r", 5, "!TLV-OK!\r");
  EXPECT_EQ(connection.DialAndLogin(), 0);
  const std::string& w = Written();
  const size_t first = w.find("\x01Su0\x04");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(w.find("\x01Su0\x04", first + 1), std::string::npos);
}

TEST_F(ConnectionTest, OtherKindsIgnoreIdentificationRequests) {
  settings.Type = shell::MinitelAutoDial;
  peer.Then(
          "\x1b"
          "9h",
          5,
          "\x1b"
          "9{")
      .Then("", 5, "\x0c");
  // The clock starts at tick 1000, so this is 200 ticks into the test. The scripted page never
  // leads to a greeting, so the cancel is what ends the call.
  CancelAt(1000 + 200);
  EXPECT_EQ(connection.DialAndLogin(), -1);
  EXPECT_EQ(Written().find("\x01Su0\x04"), std::string::npos);
  // Shows that the call got past the identification request and reached the page. Without it, the
  // missing answer could just mean that the call stopped early.
  EXPECT_NE(Written().find("MIRVO*TLV"), std::string::npos);
}

// A line at 1200 bit/s that never pauses: every read takes the time of a
// byte, and a byte is always there until `silentAt`.
class StreamingDevice final : public platform::SerialDevice {
 public:
  StreamingDevice(platform::VirtualClock& clock, int64_t silentAt)
      : clock_(clock), silentAt_(silentAt) {}
  int Write(const uint8_t*, size_t count) override { return static_cast<int>(count); }
  int Read(uint8_t* data, size_t capacity) override {
    if (capacity == 0 || !HasInput()) return 0;
    // One byte at 1200 bit/s is 10 bits with its start, parity and stop bits: 10 / 1200 s = 8333
    // µs. Moving the clock inside the read makes time pass even though the reader never has to
    // wait.
    clock_.Advance(8'333);
    data[0] = 'x';
    return 1;
  }
  bool HasInput() override { return clock_.NowMicros() < silentAt_; }
  bool WaitForInput(int64_t) override { return HasInput(); }

 private:
  platform::VirtualClock& clock_;
  int64_t silentAt_;
};

class StreamingFactory final : public platform::SerialDeviceFactory {
 public:
  StreamingFactory(platform::VirtualClock& clock, int64_t silentAt)
      : clock_(clock), silentAt_(silentAt) {}
  platform::OpenResult Open(const platform::OpenRequest&) override {
    platform::OpenResult result;
    result.status = platform::OpenResult::Status::Ok;
    // The new device gets the absolute moment of silence, so opening the port later does not
    // lengthen the stream.
    result.device = std::make_unique<StreamingDevice>(clock_, silentAt_);
    return result;
  }

 private:
  platform::VirtualClock& clock_;
  int64_t silentAt_;
};

TEST_F(ConnectionTest, ALineThatNeverFallsSilentHoldsOffTheLimitAndTheCancel) {
  // 150 seconds is longer than the 120-second limit, so both the limit and the cancel are already
  // due when the line falls silent. Limit and cancel are looked at when no input is waiting, which
  // is why the call lasts until then.
  const int64_t silentAt = clock.NowMicros() + 150'000'000;
  StreamingFactory streaming(clock, silentAt);
  SerialPort busy(streaming, clock, ui, settings);
  Connection c(busy, settings, current, profile, transfer);
  CancelAt(0);  // Annuler pressed from the start
  EXPECT_EQ(c.DialAndLogin(), -1);
  EXPECT_GE(clock.NowMicros(), silentAt);
  EXPECT_EQ(ui.connectionStatus.back(), kNoAnswer) << "the limit is seen first, once silent";
}

TEST_F(ConnectionTest, RefusalLineIsShownWithoutThePassword) {
  peer.Then("", 10, "\x0c")
      .Then("*TLV\x13\x41", 5, "!TLV1!\r")
      .Then("!Windows!\r", 5, "!TLV-ERR!\rMot de passe s3cr3t!x refus\xc3\xa9\r");
  settings.Type = shell::MinitelManualDial;
  EXPECT_EQ(connection.DialAndLogin(), -1);
  // The 7-bit line drops the top bit of each byte: 0xc3 becomes 0x43, "C", and 0xa9 becomes 0x29,
  // ")". The eight characters of the password appear as asterisks, although it contains the "!"
  // separator.
  EXPECT_EQ(ui.connectionStatus.back(), "Mot de passe ******** refusC)") << "7-bit line";
  for (const auto& s : ui.connectionStatus) EXPECT_EQ(s.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(Written().substr(Written().size() - 10), kMinitelHangUp);
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(ConnectionTest, TheVerdictIgnoresOtherLinesAndTheRefusalKeepsAHundredCharacters) {
  // "hello" comes while the verdict is awaited and is skipped. The line after "!TLV-ERR!" is the
  // reason shown, cut here from 150 characters to 100.
  peer.Then("", 10, "\x0c")
      .Then("*TLV\x13\x41", 5, "!TLV1!\r")
      .Then("!Windows!\r", 5, "hello\r!TLV-ERR!\r" + std::string(150, 'r') + "\r");
  EXPECT_EQ(connection.DialAndLogin(), -1);
  EXPECT_EQ(ui.connectionStatus.back(), std::string(100, 'r'));
}

TEST_F(ConnectionTest, ConnectToServiceWaitsForTheProtocolStart) {
  settings.Type = shell::MinitelAutoDial;
  peer.Then(
          "\x1b"
          "9h",
          10, "\x0c")
      .Then("*TLV\x13\x41", 5, "!TLV1!\r")
      .Then("!Windows!\r", 5, "!TLV-OK!\r")
      .Then("\x04", 100, "xS@@1#")
      .Then("", 0, "S@@1#after");
  // Everything sent before synchronisation, counted so that the tail holds just the keep-alives
  // and the answer. No prefix is set in this test, so the number is dialled as it stands.
  const size_t loginEnd = std::string(
                              "\x1b"
                              "9S"
                              "\x1b"
                              ";a\\S"
                              "3615"
                              "\x1b"
                              "9h"
                              "MIRVO*TLV\x13\x41")
                              .size() +
                          Login("", "").size();
  EXPECT_EQ(connection.ConnectToService(), 0);
  const std::string tail = Written().substr(loginEnd);
  ASSERT_GE(tail.size(), 7u);
  EXPECT_EQ(tail.substr(tail.size() - 6), "\x0eMC12\x0d");
  // Keep-alives fill the tail from its start up to the 6-byte answer. The size check above
  // requires at least one of them.
  EXPECT_EQ(tail.find_first_not_of('\x04'), tail.size() - 6) << "keep-alives, then the answer";
  EXPECT_TRUE(port.IsOpen());
  // Nothing after the "#" has been read.
  EXPECT_EQ(port.ReadByte(), 'a');
}

// The front ends tell a line that cannot be had from a call that failed and
// from a line that is not set up (the command-line client's exit statuses).
TEST_F(ConnectionTest, AFailedConnectionSaysWhichKindOfFailureItWas) {
  settings.Port = 3;  // no device behind it
  EXPECT_EQ(connection.ConnectToService(), -1);
  EXPECT_EQ(connection.lastFailure(), ConnectFailure::LineUnavailable);

  MemoryReset();
  settings.Port = 1;
  current.service = nullptr;
  // A configuration failure keeps its reason on screen until the user cancels. Without this
  // deadline the call would not return.
  CancelAt(clock.TickCount() + 20);  // the reason read, the user dismisses it
  EXPECT_EQ(connection.ConnectToService(), -1);
  EXPECT_EQ(connection.lastFailure(), ConnectFailure::Configuration);

  MemoryReset();
  current.service = &service;
  peer.Then("", 10, "\x0c")
      .Then("*TLV\x13\x41", 5, "!TLV1!\r")
      .Then("!Windows!\r", 5, "!TLV-ERR!\rrefus\r");
  // The refusal arrives long before this deadline, so the cancel just ends the wait after the
  // failure. The failure kind must remain that of the call and not be altered by the cancel.
  CancelAt(clock.TickCount() + 2000);
  EXPECT_EQ(connection.ConnectToService(), -1);
  EXPECT_EQ(connection.lastFailure(), ConnectFailure::CallFailed);
}

TEST_F(ConnectionTest, ProtocolStartIsTheFourBytesHeldBeforeTheHash) {
  struct Case {
    const char* sent;
    bool starts;
  };
  // The first four bytes after a hash are kept and later ones ignored until the next hash, which
  // compares them and starts afresh. "S@@1x#" therefore starts, as the x is a fifth byte, while
  // "xS@@1#" holds "xS@@" and fails. "S@@#1#" is split by its first hash, and the empty groups of
  // "##" do no harm.
  const Case cases[] = {
      {"S@@1#", true},   {"xS@@1#", false}, {"xS@@1#S@@1#", true}, {"S@@1x#", true},
      {"S@@#1#", false}, {"##S@@1#", true}, {"S@1#", false},       {"S@@11#", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    MemoryReset();
    ScriptedPeer remote(line);
    remote.Then("", 10, "\x0c")
        .Then("*TLV\x13\x41", 5, "!TLV1!\r")
        .Then("!Windows!\r", 5, std::string("!TLV-OK!\r") + c.sent);
    clock.AddActor(&remote);
    // Rows that do not start would synchronise without end. This deadline ends them, and is far
    // enough off for the others to finish first.
    CancelAt(clock.TickCount() + 1000);
    EXPECT_EQ(connection.ConnectToService(), c.starts ? 0 : -1);
    clock.RemoveActor(&remote);
    const std::string answer = "\x0eMC12\x0d";
    EXPECT_EQ(Written().size() >= answer.size() &&
                  Written().substr(Written().size() - answer.size()) == answer,
              c.starts);
  }
}

TEST_F(ConnectionTest, KeepAlivesGoAfterOneSecondAndThenEveryThreeSecondsOfSilence) {
  peer.Then("", 10, "\x0c")
      .Then("*TLV\x13\x41", 5, "!TLV1!\r")
      .Then("!Windows!\r", 5, "!TLV-OK!\r");
  CancelAt(clock.TickCount() + 600);  // well after the login
  EXPECT_EQ(connection.ConnectToService(), -1);
  clock.RunActors();
  const std::string& w = Written();
  // The 10 is the length of "!Windows!\r", so loginEnd is the index of the first byte after the
  // login. Nothing was cleared in this test, so the same index works in the list of stamps.
  const size_t loginEnd = w.find("!Windows!\r") + 10;
  ASSERT_GE(w.size(), loginEnd + 3);
  std::vector<int32_t> keepAlives;
  for (size_t i = loginEnd; i < w.size(); ++i) {
    EXPECT_EQ(w[i], '\x04');
    keepAlives.push_back(stamps.ticks[i]);
  }
  // The verdict comes 5 ticks after the login's last byte; the phase starts
  // then, as if the last keep-alive went 36.4 ticks before.
  const int32_t verdict = stamps.ticks[loginEnd - 1] + 5;
  EXPECT_EQ(keepAlives[0], verdict + 18);
  // Sending a keep-alive takes 2 ticks on the paced link and the silence is counted from its end,
  // hence 2 + 55 = 57 from one to the next.
  for (size_t i = 1; i < keepAlives.size(); ++i) {
    EXPECT_EQ(keepAlives[i] - keepAlives[i - 1], 57) << "55 ticks after the previous one's pacing";
  }
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(AnyStatusContains(kCancelled)) << "a cancelled synchronisation only closes";
}

TEST_F(ConnectionTest, CancelAtEveryState) {
  struct Case {
    const char* state;
    std::vector<ScriptedPeer::Step> steps;
    bool dialing;  // cancelled while dialing (A-D) rather than synchronising
  };
  // Each script stops where the call still has something to wait for. A gets no page, B no
  // greeting and C no verdict. D gets a refusal text without its line end, and the last row gets
  // three of the four start bytes.
  const Case cases[] = {
      {"A", {}, true},
      {"B", {{"", 10, "\x0c"}}, true},
      {"C", {{"", 10, "\x0c"}, {"*TLV\x13\x41", 5, "!TLV1!\r"}}, true},
      {"D",
       {{"", 10, "\x0c"}, {"*TLV\x13\x41", 5, "!TLV1!\r"}, {"!Windows!\r", 5, "!TLV-ERR!\rno"}},
       true},
      {"synchronising",
       {{"", 10, "\x0c"}, {"*TLV\x13\x41", 5, "!TLV1!\r"}, {"!Windows!\r", 5, "!TLV-OK!\rS@@"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    MemoryReset();
    settings.Type = shell::MinitelManualDial;
    ScriptedPeer remote(line);
    for (const auto& s : c.steps) remote.Then(s.waitFor, s.delayTicks, s.send);
    clock.AddActor(&remote);
    // The longest exchange before synchronisation takes roughly 130 ticks, so at 400 the call is
    // already stuck in the state named by the row.
    CancelAt(clock.TickCount() + 400);
    EXPECT_EQ(connection.ConnectToService(), -1);
    clock.RemoveActor(&remote);
    // Confirms that the whole script was played, and so that the cancel struck the intended state
    // and not an earlier one.
    EXPECT_TRUE(remote.finished());
    EXPECT_FALSE(port.IsOpen());
    const std::string& w = Written();
    if (c.dialing) {
      EXPECT_EQ(ui.connectionStatus.back(), kCancelled);
      ASSERT_GE(w.size(), 10u);
      EXPECT_EQ(w.substr(w.size() - 10), kMinitelHangUp);
    } else {
      EXPECT_FALSE(AnyStatusContains(kCancelled));
      EXPECT_EQ(w.find("\x13\x49"), std::string::npos) << "no hang-up sequence";
    }
  }
}

TEST_F(ConnectionTest, AFailedDialWaitsForAnnulerBeforeReturning) {
  peer.Then("", 10, "\x0c")
      .Then("*TLV\x13\x41", 5, "!TLV1!\r")
      .Then("!Windows!\r", 5, "!TLV-ERR!\rrefus\r");
  int32_t cancelTick = 0;
  // The countdown starts when the port is seen closed, so the 100 ticks lie wholly after the
  // hang-up. Ending exactly on cancelTick then proves that the call waited for the cancel and
  // returned without further delay.
  ui.onPump = [&] {
    if (!port.IsOpen() && cancelTick == 0) cancelTick = clock.TickCount() + 100;
    if (cancelTick != 0 && clock.TickCount() >= cancelTick) transfer.ConnectCancelFlag = 1;
  };
  EXPECT_EQ(connection.ConnectToService(), -1);
  EXPECT_EQ(ui.connectionStatus.back(), "refus") << "the reason stays shown";
  EXPECT_EQ(clock.TickCount(), cancelTick);
}

// The sequence follows the configured type and not the framing: the type 48 row opens an 8-bit
// port and still expects the Minitel sequence. On a direct line, Cnx decides whether anything is
// sent before closing.
TEST_F(ConnectionTest, HangUpByType) {
  struct Case {
    int16_t type;
    uint8_t cnx;
    bool sevenBit;
    std::string bytes;
  };
  const Case cases[] = {
      {16, 0, true, kMinitelHangUp},  {32, 0, true, kMinitelHangUp},
      {48, 0, false, kMinitelHangUp},  // a kind-49 call
      {64, 1, false, "\x13\x49"},     {64, 0, false, ""},
      {80, 0, true, "+++ATH\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    MemoryReset();
    settings.Type = c.type;
    settings.Cnx = c.cnx;
    ASSERT_EQ(port.OpenPort(1, c.sevenBit ? 1200 : 4800, c.sevenBit), 0);
    connection.HangUp();
    EXPECT_EQ(Written(), c.bytes);
    EXPECT_FALSE(port.IsOpen());
  }
}

TEST_F(ConnectionTest, ModemHangUpPausesAroundTheEscape) {
  settings.Type = shell::HayesModem;
  ASSERT_EQ(port.OpenPort(1, 1200, true), 0);
  const int32_t start = clock.TickCount();
  connection.HangUp();
  clock.RunActors();
  // A silence of 20 ticks comes before the first "+". The three of them take 3 × 2 = 6 ticks, and
  // a second silence of 20 puts the "A" of "ATH" at start + 46. Modems take "+++" as an escape
  // just when it stands between such silences, so neither pause can be dropped.
  EXPECT_EQ(stamps.ticks.front(), start + 20);
  EXPECT_EQ(stamps.ticks[3], start + 20 + 6 + 20);
  EXPECT_FALSE(port.IsOpen());
  // Nothing is sent on a line already closed.
  line.client().ClearWritten();
  const int32_t again = clock.TickCount();
  connection.HangUp();
  EXPECT_EQ(Written(), "");
  // The unchanged tick shows that the pauses are skipped as well as the bytes, so hanging up twice
  // costs no time.
  EXPECT_EQ(clock.TickCount(), again);
}

}  // namespace
}  // namespace talvoret::link
