// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/minitel_dialog.h"

namespace talvoret::dialogs {

using namespace minitel;

// Edits the COM port and the dialing prefix held in settings_. Open copies both into the controls,
// and Command writes them back on OK alone, so Cancel has nothing to undo. Other commands return
// nothing and keep the dialog open.
const DialogTemplate& MinDlgProc::Template() const {
  using namespace layout;
  static const DialogTemplate kTemplate{
      9,
      "Paramétrage du Minitel",
      172,
      112,
      DialogOwner::None,
      {
          Label("Choisissez le port COM:", {8, 8, 80, 10}, kPorts),
          List(kPorts, ControlKind::ListBox, {8, 20, 70, 62}),
          Frame("Numérotation:", {88, 8, 76, 56}),
          Label("Préfixe:", {95, 22, 62, 9}, kPrefix),
          Edit(kPrefix, {95, 33, 62, 12}, static_cast<int>(shell::kPrefixBuffer) - 1),
          Label("(ex: 0 pour sortir)", {95, 48, 66, 9}),
          Ok({30, 90, 50, 16}),
          Cancel({92, 90, 50, 16}),
      }};
  return kTemplate;
}

void MinDlgProc::Open(platform::DialogControls& controls) {
  // Calling an empty std::function would throw. Without a lister no port is added, and OK keeps
  // the previous one.
  if (listPorts_) listPorts_(controls, kPorts, settings_.Port);
  controls.SetText(kPrefix, settings_.Prefix);
}

std::optional<int> MinDlgProc::Command(platform::DialogControls& controls, int id, platform::Notification) {
  switch (id) {
    case kIdOk:
      // No port listed or selected: the previous port stays.
      settings_.Port = SelectedPort(controls, kPorts, settings_.Port);
      // The same limit as the edit control's maxLength in Template(); change the two together.
      settings_.Prefix = TextOf(controls, kPrefix, shell::kPrefixBuffer - 1);
      return 0;
    case kIdCancel:
      return -1;
    default:
      return std::nullopt;
  }
}

}  // namespace talvoret::dialogs
