// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/identification.h"

#include "platform/user_interaction.h"

namespace talvoret::link {
namespace {

// Settles what the program calls with and records it in the shared settings and current records.
// The equipment dialog picks the branch: a modem is taken from the modem list without touching the
// port, while a Minitel is sent an identity request over a freshly opened port. Its framed answer
// is looked up in the model table, whose row supplies the connection type. Silence or an unknown
// model still completes the configuration, as a manually dialled Minitel 1.
constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kEot = 0x04;
constexpr double kAnswerLimitTicks = platform::kTicksPerSecond;  // 1 s
// Split in two literals because 9 is a hex digit: written together, it would be read as part of
// the \x escape.
constexpr char kEnqRom[] =
    "\x1b"
    "9{";

void Show(platform::UserInteraction& ui, std::string text, platform::Icon icon) {
  platform::Message message;
  message.text = std::move(text);
  message.caption = "Talvoret";
  message.icon = icon;
  ui.ShowMessage(message);
}

}  // namespace

// The first match wins, so a model's rows for particular makers must precede its kAnyMaker row.
// Maker 'C' with model 'v' gives "Minitel 2 Telic"; maker 'D' falls through to "Minitel 2".
const MinitelModel MinitelModelTable[] = {
    {'b', kAnyMaker, shell::MinitelManualDial, "Minitel 1 Telic ABCD"},
    {'c', 'B', shell::MinitelManualDial, "Minitel 1 Radiotechnique"},
    {'c', 'C', shell::MinitelManualDial, "Minitel 1 Telic"},
    {'c', kAnyMaker, shell::MinitelManualDial, "Minitel 1"},
    {'d', kAnyMaker, shell::MinitelAutoDial, "Minitel 10 Telic"},
    {'e', kAnyMaker, shell::MinitelManualDial, "Minitel 1 Couleur"},
    {'f', kAnyMaker, shell::MinitelAutoDial, "Minitel 10 R Telic "},
    {'r', kAnyMaker, shell::MinitelManualDial, "Minitel 1 R"},
    {'s', kAnyMaker, shell::MinitelManualDial, "Minitel 1 Couleur R"},
    {'t', kAnyMaker, shell::MinitelManualDial, "Minitel 1 R V12"},
    {'u', 'B', shell::MinitelManualDial, "Minitel 1B Radiotechnique"},
    {'u', 'C', shell::MinitelManualDial, "Minitel 1B Telic"},
    {'u', kAnyMaker, shell::MinitelManualDial, "Minitel 1B"},
    {'v', 'B', shell::MinitelAutoDial, "Minitel 2 Philips"},
    {'v', 'C', shell::MinitelAutoDial, "Minitel 2 Telic"},
    {'v', 'P', shell::MinitelPhoto, "Minitel Photo"},
    {'v', kAnyMaker, shell::MinitelAutoDial, "Minitel 2"},
    {'w', kAnyMaker, shell::MinitelAutoDial, "Minitel 10B Telic"},
    {'y', kAnyMaker, shell::MinitelAutoDial, "Minitel 5 Matra"},
    {'z', 'B', shell::MinitelAutoDial, "Minitel 12 Philips"},
    {'z', 'C', shell::MinitelAutoDial, "Minitel 12 Telic"},
    {0, 0, 0, nullptr},
};

const MinitelModel* FindMinitelModel(uint8_t maker, uint8_t model) {
  for (const MinitelModel* row = MinitelModelTable; row->modelCode != 0; ++row) {
    if (static_cast<uint8_t>(row->modelCode) == model &&
        (row->makerCode == kAnyMaker || row->makerCode == maker)) {
      return row;
    }
  }
  return nullptr;
}

int ConnectionSetup::ConfigureConnection() {
  lists_.LoadServiceDirectory();
  switch (dialogs_.ChooseEquipment()) {
    case Equipment::Cancelled:
      return -1;
    case Equipment::Modem: {
      lists_.LoadModemList();
      int index = -1;
      if (dialogs_.ModemSettings(index) != 0) return -1;
      current_.modem = lists_.ModemAt(index);
      settings_.Type = shell::HayesModem;
      return 0;
    }
    case Equipment::Minitel:
      break;
  }
  if (dialogs_.MinitelSettings() != 0) return -1;
  // The dialog has just set Port, so it must run first. Opening as 7-bit also paces the request
  // and strips parity from the answer.
  if (port_.OpenPort(settings_.Port, 1200, true) != 0) return -1;
  return IdentifyMinitel();
}

int ConnectionSetup::IdentifyMinitel() {
  port_.SendString(kEnqRom);

  // Taken after the paced send, so the request's own delays don't use up the answer's second.
  const int32_t start = port_.TickCount();
  bool started = false;
  uint8_t answer[3] = {};
  int stored = 0;
  for (;;) {
    // Tested on every pass, so stray bytes cannot prolong the wait. At 18.2 ticks a second, it
    // gives up at a difference of 19.
    if (static_cast<double>(port_.TickCount() - start) > kAnswerLimitTicks) {
      Show(port_.ui(),
           "Le Minitel ne répond pas, il sera considéré comme un Minitel 1. Si ce n'est pas le "
           "cas, vérifiez les connexions, et cliquez sur \"Configuration Modem\".",
           platform::Icon::Information);
      settings_.Type = shell::MinitelManualDial;
      port_.ClosePort();
      return 0;
    }
    if (!port_.ByteAvailable()) {
      port_.Idle();
      continue;
    }
    const int byte = port_.ReadByte();
    if (byte < 0) continue;
    // A new SOH restarts the answer, even halfway through one.
    if (byte == kSoh) {
      started = true;
      // EOT ends the answer only after three bytes; before that it is stored like any other.
      stored = 0;
    } else if (byte == kEot && stored == 3) {
      break;
    } else if (started && stored < 3) {
      answer[stored++] = static_cast<uint8_t>(byte);
    }
  }

  // Set for unknown models too: it records that something answered, not that it was recognised.
  answered_ = true;
  if (const MinitelModel* model = FindMinitelModel(answer[0], answer[1])) {
    Show(port_.ui(), std::string("Talvoret a reconnu un: ") + model->name + ".",
         platform::Icon::Exclamation);
    settings_.Type = model->type;
    settings_.Modem = model->name;
  } else {
    Show(port_.ui(),
         "Talvoret n'a pas reconnu le Minitel connecté, et le considère comme un Minitel 1",
         platform::Icon::Exclamation);
    settings_.Type = shell::MinitelManualDial;
    settings_.Modem = "Minitel 1";
  }
  port_.ClosePort();
  return 0;
}

}  // namespace talvoret::link
