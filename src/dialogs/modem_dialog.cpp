// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/modem_dialog.h"

#include "config/list_file.h"

namespace talvoret::dialogs {

using namespace modem;

// Edits the modem choice, port, dialing mode and prefix held in settings_. Open loads the
// controls, and OK writes them back together with modemIndex_, the caller's variable; Cancel
// writes neither. New and Edit go through modems_ with editor_ and, on a result of 0, rebuild the
// list with FillModems while this dialog stays open.
const DialogTemplate& ModDlgProc::Template() const {
  using namespace layout;
  static const DialogTemplate kTemplate{
      2,
      "Paramétrage du modem",
      283,
      218,
      DialogOwner::None,
      {
          Label("Choisissez le modem utilisé:", {8, 8, 132, 10}, kModems),
          List(kModems, ControlKind::ListBox, {8, 20, 132, 164}, true),
          Button(kNew, "&Nouveau...", {8, 192, 62, 16}),
          Button(kEdit, "&Editer...", {78, 192, 62, 16}),
          Label("Choisissez le port &COM:", {150, 8, 125, 10}, kPorts),
          List(kPorts, ControlKind::ListBox, {150, 20, 125, 62}, true),
          Frame({}, {150, 88, 125, 40}),
          Radio(kPulse, "&Décimale (Pulse)", {157, 97, 114, 12}, true),
          Radio(kTone, "&Fréquences Vocales (Tone)", {157, 111, 114, 12}),
          Label("Préfixe:", {150, 138, 36, 10}, kPrefix),
          Edit(kPrefix, {188, 136, 87, 12}, static_cast<int>(shell::kPrefixBuffer) - 1),
          Label("(ex: 0 pour sortir)", {188, 151, 87, 10}),
          Ok({150, 192, 58, 16}),
          Cancel({217, 192, 58, 16}),
      }};
  return kTemplate;
}

// The search is by prefix, so a name shortened to fit settings_.Modem still finds its longer
// entry.
void ModDlgProc::FillModems(platform::DialogControls& controls) {
  FillListBox(controls, kModems, modems_.Names(), settings_.Modem);
}

void ModDlgProc::Open(platform::DialogControls& controls) {
  FillModems(controls);
  if (listPorts_) listPorts_(controls, kPorts, settings_.Port);
  // Any non-zero DC means pulse, and OK stores it back as 1. CheckRadioButton walks the ids from
  // kPulse to kTone, so the two must stay adjacent.
  CheckRadioButton(controls, kPulse, kTone, settings_.DC != 0 ? kPulse : kTone);
  controls.SetText(kPrefix, settings_.Prefix);
}

std::optional<int> ModDlgProc::Command(platform::DialogControls& controls, int id, platform::Notification) {
  switch (id) {
    case kIdOk: {
      settings_.DC = controls.IsChecked(kPulse) ? 1 : 0;
      settings_.Prefix = TextOf(controls, kPrefix, shell::kPrefixBuffer - 1);
      int selected = controls.ListSelection(kModems);
      if (selected >= 0) {
        // FillListBox adds Names() in order, so the index in the list box is also the position in
        // modems_.
        modemIndex_ = selected;
        settings_.Modem =
            config::CutField(controls.ListText(kModems, selected), shell::kModemBuffer - 1);
      } else {
        // No modem selected: the previous one stays, where the list has it.
        modemIndex_ = modems_.FindModem(settings_.Modem);
      }
      settings_.Port = SelectedPort(controls, kPorts, settings_.Port);
      return 0;
    }
    case kIdCancel:
      return -1;
    case kNew:
      if (modems_.EditModem(-1, editor_) == 0) {
        FillModems(controls);
        // The first entry, not the new modem: the list keeps its name order.
        controls.ListSelect(kModems, 0);
      }
      return std::nullopt;
    case kEdit: {
      int selected = controls.ListSelection(kModems);
      if (modems_.EditModem(selected, editor_) == 0) FillModems(controls);
      // A refill selects by settings_.Modem, so the index that was being edited is selected again.
      controls.ListSelect(kModems, selected);
      return std::nullopt;
    }
    // Notifications from both lists end here; a double click on a modem does not close the dialog.
    default:
      return std::nullopt;
  }
}

}  // namespace talvoret::dialogs
