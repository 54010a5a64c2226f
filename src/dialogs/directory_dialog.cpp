// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/directory_dialog.h"

#include "config/list_file.h"
#include "dialogs/dialog_helpers.h"

namespace talvoret::dialogs {

using namespace directory;

// Lets the user pick a service and puts its name in settings_.Nom. Open and each edit that returns
// 0 rebuild the list through FillServices, which selects an entry beginning with Nom. Command
// returns nothing to keep the dialog open, and writes Nom only on OK or a double click.
const DialogTemplate& RepDlgProc::Template() const {
  using namespace layout;
  static const DialogTemplate kTemplate{
      7,
      "Annuaire des services",
      268,
      199,
      DialogOwner::None,
      {
          Label("Choisissez le service voulu:", {8, 8, 180, 10}, kServices),
          List(kServices, ControlKind::ListBox, {8, 20, 180, 170}, true),
          Ok({198, 20, 62, 16}),
          Cancel({198, 42, 62, 16}),
          Button(kEdit, "&Editer...", {198, 80, 62, 16}),
          Button(kNew, "&Nouveau...", {198, 102, 62, 16}),
      }};
  return kTemplate;
}

void RepDlgProc::FillServices(platform::DialogControls& controls) {
  FillListBox(controls, kServices, services_.Names(), settings_.Nom);
}

void RepDlgProc::Open(platform::DialogControls& controls) { FillServices(controls); }

std::optional<int> RepDlgProc::Command(platform::DialogControls& controls, int id,
                                       platform::Notification notification) {
  // Other notifications from the list, such as a selection change, go on to the default case and
  // leave the dialog open.
  if (id == kIdOk || (id == kServices && notification == platform::Notification::DoubleClicked)) {
    int selected = controls.ListSelection(kServices);
    if (selected >= 0) {
      settings_.Nom =
          config::CutField(controls.ListText(kServices, selected), shell::kServiceNameBuffer - 1);
    }
    // With nothing selected this is -1, the same result as Cancel, and Nom is unchanged.
    return selected;
  }
  switch (id) {
    case kIdCancel:
      return -1;
    case kEdit: {
      int selected = controls.ListSelection(kServices);
      if (services_.EditService(selected, editor_) == 0) FillServices(controls);
      // A refill selects by Nom rather than by the entry just edited, so the earlier index is
      // selected again.
      controls.ListSelect(kServices, selected);
      return std::nullopt;
    }
    case kNew:
      if (services_.EditService(-1, editor_) == 0) {
        FillServices(controls);
        // New services go to the head of the directory.
        controls.ListSelect(kServices, 0);
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace talvoret::dialogs
