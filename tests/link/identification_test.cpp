// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/identification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/scripted_peer.h"
#include "platform/memory_serial.h"
#include "support/fake_ui.h"

namespace talvoret::link {
namespace {

using platform::Icon;
using testing::ScriptedPeer;

// Checks how ConnectionSetup settles which equipment is on the serial line: a table lookup by
// maker and model, the terminal's answer to an identification request, and the dialogs and lists
// used for each choice. The fixture joins a SerialPort to an in-memory line under a virtual clock,
// so waits can be checked to the tick. A scripted peer plays the terminal, while the dialogs and
// lists are fakes that log their calls and return preset values. The fixture's tests run
// ConfigureConnection and then check what it returned or left behind.
class FakeDialogs final : public ConnectionDialogs {
 public:
  Equipment ChooseEquipment() override {
    calls.push_back("choice");
    return choice;
  }
  int MinitelSettings() override {
    calls.push_back("minitel");
    return minitelResult;
  }
  // Writes the index even when modemResult is a cancellation, so a test can show that a cancelled
  // dialog leaves the current modem unset.
  int ModemSettings(int& modemIndex) override {
    calls.push_back("modem");
    modemIndex = chosenModem;
    return modemResult;
  }
  Equipment choice = Equipment::Minitel;
  int minitelResult = 0;
  int modemResult = 0;
  int chosenModem = 0;
  std::vector<std::string> calls;
};

class FakeLists final : public ConfigurationLists {
 public:
  void LoadServiceDirectory() override { calls.push_back("services"); }
  void LoadModemList() override { calls.push_back("modems"); }
  // Hands out a pointer into modems, valid until the vector is resized; an index outside the list
  // gives null.
  const config::ModemRecord* ModemAt(int index) override {
    return index >= 0 && index < static_cast<int>(modems.size()) ? &modems[index] : nullptr;
  }
  std::vector<config::ModemRecord> modems;
  std::vector<std::string> calls;
};

class IdentificationTest : public ::testing::Test {
 protected:
  IdentificationTest() {
    factory.Attach("/dev/ttyS1", &line.client());
    // Port 2 stands for /dev/ttyS1, the one device attached above, so changing this number makes
    // opening fail.
    settings.Port = 2;
    settings.Modem = "before";
    clock.AddActor(&peer);
    lists.modems.resize(2);
    lists.modems[0].name = "Hayes";
    lists.modems[1].name = "Olitec";
  }

  // Members are built in declaration order: whatever port and setup take in their initialisers has
  // to stay above them.
  platform::MemoryLine line;
  platform::MemorySerialFactory factory;
  platform::VirtualClock clock{platform::TicksToMicros(50)};
  talvoret::testing::FakeUi ui;
  shell::Settings settings;
  SerialPort port{factory, clock, ui, settings};
  FakeDialogs dialogs;
  FakeLists lists;
  CurrentRecords current;
  ConnectionSetup setup{port, settings, dialogs, lists, current};
  ScriptedPeer peer{line};
};

TEST(MinitelModelTable, FirstMatchingRowWins) {
  struct Case {
    char maker, model;
    const char* name;
    int16_t type;
  };
  // Rows for a given maker must win over the row for any maker. With model 'u', 'C' and 'B' find
  // their own rows, while the unlisted 'X' falls through to plain "Minitel 1B".
  const Case cases[] = {
      {'C', 'u', "Minitel 1B Telic", 16},
      {'B', 'u', "Minitel 1B Radiotechnique", 16},
      {'X', 'u', "Minitel 1B", 16},
      {'P', 'v', "Minitel Photo", 48},
      {'X', 'v', "Minitel 2", 32},
      {'C', 'c', "Minitel 1 Telic", 16},
      {'A', 'b', "Minitel 1 Telic ABCD", 16},
      {'A', 'f', "Minitel 10 R Telic ", 32},
      {'C', 'z', "Minitel 12 Telic", 32},
      {'y', 'y', "Minitel 5 Matra", 32},
  };
  for (const Case& c : cases) {
    const MinitelModel* row = FindMinitelModel(c.maker, c.model);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_STREQ(row->name, c.name);
    EXPECT_EQ(row->type, c.type);
  }
  EXPECT_EQ(FindMinitelModel('X', 'z'), nullptr) << "no 'any' row for model z";
  EXPECT_EQ(FindMinitelModel('B', 'q'), nullptr);
  // Model 0 equals the code that marks the end row, so a search that compared before testing for
  // the end would return that row.
  EXPECT_EQ(FindMinitelModel(0xFF, 0), nullptr) << "the end row matches nothing";
  // Counts rows up to the end marker, whose modelCode is 0, so adding or removing a model means
  // updating the number below.
  int rows = 0;
  while (MinitelModelTable[rows].modelCode != 0) ++rows;
  EXPECT_EQ(rows, 21);
}

TEST_F(IdentificationTest, AnswersOfTheTerminal) {
  constexpr const char* kNoAnswer =
      "Le Minitel ne répond pas, il sera considéré comme un Minitel 1. Si ce n'est pas le cas, "
      "vérifiez les connexions, et cliquez sur \"Configuration Modem\".";
  constexpr const char* kUnknown =
      "Talvoret n'a pas reconnu le Minitel connecté, et le considère comme un Minitel 1";
  struct Case {
    const char* what;
    std::string answer;
    const char* text;
    Icon icon;
    int16_t type;
    const char* modem;
  };
  // Literals are split after "\x01" where the next letter is a hex digit, since "\x01C" would be
  // read as one longer escape. With parity bits set, \x81 \xC3 \xF5 \xB0 \x84 masked to seven bits
  // is SOH, 'C', 'u', '0', EOT. An EOT among the three bytes after SOH counts as data: "C\x04u"
  // gives model \x04, which no row has. A second SOH restarts the answer.
  const Case cases[] = {
      {"Minitel 1B Telic",
       "\x01"
       "Cu0\x04",
       "Talvoret a reconnu un: Minitel 1B Telic.", Icon::Exclamation, 16, "Minitel 1B Telic"},
      {"photo", "\x01Pv2\x04", "Talvoret a reconnu un: Minitel Photo.", Icon::Exclamation, 48,
       "Minitel Photo"},
      {"unlisted maker", "\x01Xv2\x04", "Talvoret a reconnu un: Minitel 2.", Icon::Exclamation, 32,
       "Minitel 2"},
      {"trailing blank", "\x01Xf1\x04", "Talvoret a reconnu un: Minitel 10 R Telic .",
       Icon::Exclamation, 32, "Minitel 10 R Telic "},
      {"unlisted model",
       "\x01"
       "Bq1\x04",
       kUnknown, Icon::Exclamation, 16, "Minitel 1"},
      {"noise before SOH",
       "zz\x04u\x01"
       "Cu0\x04",
       "Talvoret a reconnu un: Minitel 1B Telic.", Icon::Exclamation, 16, "Minitel 1B Telic"},
      {"extra byte before EOT", "\x01Pv2x\x04", "Talvoret a reconnu un: Minitel Photo.",
       Icon::Exclamation, 48, "Minitel Photo"},
      {"SOH mid-answer",
       "\x01Pv\x01"
       "Cu0\x04",
       "Talvoret a reconnu un: Minitel 1B Telic.", Icon::Exclamation, 16, "Minitel 1B Telic"},
      {"early EOT is a byte",
       "\x01"
       "C\x04u\x04",
       kUnknown, Icon::Exclamation, 16, "Minitel 1"},
      {"parity bits set", "\x81\xC3\xF5\xB0\x84", "Talvoret a reconnu un: Minitel 1B Telic.",
       Icon::Exclamation, 16, "Minitel 1B Telic"},
      {"no EOT",
       "\x01"
       "Cu0",
       kNoAnswer, Icon::Information, 16, "before"},
      {"silent terminal", "", kNoAnswer, Icon::Information, 16, "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.messages.clear();
    // Type starts at 0 and Modem at "before", so the checks tell a written value from one left
    // alone: without an answer Type still becomes 16, but Modem keeps "before".
    settings.Type = 0;
    settings.Modem = "before";
    line.client().ClearWritten();
    ScriptedPeer terminal(line);
    // The silent terminal gets no script at all; the others answer once the three request bytes
    // have been seen.
    if (!c.answer.empty())
      terminal.Then(
          "\x1b"
          "9{",
          3, c.answer);
    clock.AddActor(&terminal);
    EXPECT_EQ(setup.ConfigureConnection(), 0);
    clock.RemoveActor(&terminal);
    EXPECT_EQ(line.client().Written(),
              "\x1b"
              "9{");
    // Stops here on a wrong count, because the checks below index the first message.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, c.text);
    EXPECT_EQ(ui.messages[0].caption, "Talvoret");
    EXPECT_EQ(ui.messages[0].icon, c.icon);
    EXPECT_EQ(settings.Type, c.type);
    EXPECT_EQ(settings.Modem, c.modem);
    EXPECT_FALSE(port.IsOpen());
    // Empties the line so that bytes left from this case cannot be taken for the start of the next
    // answer.
    while (line.client().HasInput()) {
      uint8_t b;
      line.client().Read(&b, 1);
    }
  }
}

TEST_F(IdentificationTest, RequestGoesPacedAt1200SevenEvenOne) {
  // Notes the tick at which each request byte is first seen. The count in seen marks the bytes
  // already stamped, so a run with nothing new adds nothing.
  struct Stamp : platform::VirtualActor {
    explicit Stamp(platform::MemoryLine& l) : line(l) {}
    void Run(int64_t now) override {
      while (seen < line.client().Written().size()) {
        ticks.push_back(platform::MicrosToTicks(now));
        ++seen;
      }
    }
    // Asks for no wake-up of its own, so this observer does not alter the timing it measures.
    int64_t NextWakeMicros() override { return INT64_MAX; }
    platform::MemoryLine& line;
    size_t seen = 0;
    std::vector<int32_t> ticks;
  } stamp(line);
  clock.AddActor(&stamp);
  const int32_t start = clock.TickCount();
  EXPECT_EQ(setup.ConfigureConnection(), 0);
  EXPECT_EQ(factory.last().device, "/dev/ttyS1");
  EXPECT_EQ(factory.last().speed, 1200);
  EXPECT_EQ(factory.last().framing, platform::Framing::SevenEvenOne);
  // One byte goes out every two ticks, the pause after the third ending at start + 6.
  EXPECT_EQ(stamp.ticks, (std::vector<int32_t>{start, start + 2, start + 4}));
  // No answer: given up once more than 18.2 ticks passed after the request.
  EXPECT_EQ(clock.TickCount(), start + 6 + 19);
  clock.RemoveActor(&stamp);
}

TEST_F(IdentificationTest, AnEndOfAnswerAfterOneSecondCountsAsNoAnswer) {
  // The request's last byte goes at tick T; its pacing ends at T + 2, when
  // the one-second limit starts.
  const std::pair<int, bool> cases[] = {{20, true}, {21, false}};
  for (const auto& [eotTick, recognised] : cases) {
    SCOPED_TRACE(eotTick);
    ui.messages.clear();
    line.client().ClearWritten();
    ScriptedPeer terminal(line);
    // The second delay runs from the first reply at T + 3, hence eotTick - 3: for 20, 3 + 17 puts
    // the EOT at T + 20.
    terminal
        .Then(
            "\x1b"
            "9{",
            3,
            "\x01"
            "Cu0")
        .Then("", eotTick - 3, "\x04");
    clock.AddActor(&terminal);
    EXPECT_EQ(setup.ConfigureConnection(), 0);
    clock.RemoveActor(&terminal);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].icon == Icon::Exclamation, recognised) << ui.messages[0].text;
    // In the late case the EOT may still be waiting unread, and would otherwise reach the next
    // round.
    while (line.client().HasInput()) {
      uint8_t b;
      line.client().Read(&b, 1);
    }
  }
}

TEST_F(IdentificationTest, ChoicesAndCancellations) {
  struct Case {
    const char* what;
    Equipment choice;
    // Return values for the two dialogs, where -1 means cancelled, then the index the modem dialog
    // reports.
    int minitel, modem, index;
    bool portThere;
    int result;
    int16_t type;
    const config::ModemRecord* current;
    std::vector<std::string> dialogCalls;
    std::vector<std::string> listCalls;
  };
  // A modem index past the end still succeeds with type 80 but leaves no current modem. Every -1
  // result leaves Type at 0, and the service list is loaded even when the first dialog is closed.
  const Case cases[] = {
      {"choice closed",
       Equipment::Cancelled,
       0,
       0,
       0,
       true,
       -1,
       0,
       nullptr,
       {"choice"},
       {"services"}},
      {"modem chosen",
       Equipment::Modem,
       0,
       0,
       1,
       true,
       0,
       80,
       &lists.modems[1],
       {"choice", "modem"},
       {"services", "modems"}},
      {"modem past the end",
       Equipment::Modem,
       0,
       0,
       5,
       true,
       0,
       80,
       nullptr,
       {"choice", "modem"},
       {"services", "modems"}},
      {"modem dialog cancelled",
       Equipment::Modem,
       0,
       -1,
       0,
       true,
       -1,
       0,
       nullptr,
       {"choice", "modem"},
       {"services", "modems"}},
      {"minitel dialog cancelled",
       Equipment::Minitel,
       -1,
       0,
       0,
       true,
       -1,
       0,
       nullptr,
       {"choice", "minitel"},
       {"services"}},
      {"port does not open",
       Equipment::Minitel,
       0,
       0,
       0,
       false,
       -1,
       0,
       nullptr,
       {"choice", "minitel"},
       {"services"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDialogs d;
    d.choice = c.choice;
    d.minitelResult = c.minitel;
    d.modemResult = c.modem;
    d.chosenModem = c.index;
    // The lists are shared by all cases, unlike the dialogs and records built afresh here, so
    // their log has to be cleared.
    lists.calls.clear();
    settings.Type = 0;
    // No device is attached for port 7, which makes the open fail after the dialogs have been
    // accepted.
    settings.Port = c.portThere ? 2 : 7;
    CurrentRecords records;
    ConnectionSetup s(port, settings, d, lists, records);
    EXPECT_EQ(s.ConfigureConnection(), c.result);
    EXPECT_EQ(settings.Type, c.type);
    // Compares addresses, so the record must be the list's own element and not a copy.
    EXPECT_EQ(records.modem, c.current);
    EXPECT_EQ(d.calls, c.dialogCalls);
    EXPECT_EQ(lists.calls, c.listCalls);
    EXPECT_FALSE(port.IsOpen());
  }
}

}  // namespace
}  // namespace talvoret::link
