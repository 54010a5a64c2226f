// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/settings_dialogs.h"

#include "dialogs/choice_dialog.h"
#include "dialogs/directory_dialog.h"
#include "dialogs/minitel_dialog.h"
#include "dialogs/modem_dialog.h"
#include "dialogs/modem_editor_dialog.h"
#include "dialogs/preferences_dialog.h"

namespace talvoret::dialogs {

// Runs the settings dialogs modally: each method builds its procedure on the stack, over
// references to the objects to change, and returns what the host reports. The dialogs that need
// the attached parts give -1, the cancelled result, until Attach has been called; ChooseEquipment
// and both Edit methods run without them. ModemSettings and ServiceDirectory hand this object on
// as the record editor, so their dialogs can call back into Edit.
void SettingsDialogs::Attach(SettingsParts parts) { parts_.emplace(std::move(parts)); }

link::Equipment SettingsDialogs::ChooseEquipment() {
  StdDlgProc procedure;
  switch (host_.RunModal(procedure)) {
    case choice::kMinitel:
      return link::Equipment::Minitel;
    case choice::kModem:
      return link::Equipment::Modem;
    // Any other result, a cancel included, counts as no choice.
    default:
      return link::Equipment::Cancelled;
  }
}

int SettingsDialogs::MinitelSettings() {
  if (!parts_) return -1;
  MinDlgProc procedure(parts_->settings, parts_->listPorts);
  return host_.RunModal(procedure);
}

int SettingsDialogs::ModemSettings(int& modemIndex) {
  if (!parts_) return -1;
  ModDlgProc procedure(parts_->settings, parts_->modems, *this, parts_->listPorts, modemIndex);
  return host_.RunModal(procedure);
}

int SettingsDialogs::ServiceDirectory() {
  if (!parts_) return -1;
  RepDlgProc procedure(parts_->settings, parts_->services, *this);
  return host_.RunModal(procedure);
}

int SettingsDialogs::Edit(config::ModemRecord& record) {
  CnfDlgProc procedure(record);
  return host_.RunModal(procedure);
}

int SettingsDialogs::Edit(config::ServiceRecord& record) {
  // Before Attach the check is empty, and the editor applies only its own checks.
  SrvDlgProc procedure(record, &ui_, parts_ ? parts_->checkService : ServiceCheck());
  return host_.RunModal(procedure);
}

int SettingsDialogs::Preferences() {
  if (!parts_) return -1;
  PrefDlgProc procedure(parts_->settings, ui_, parts_->normalizeDirectory);
  return host_.RunModal(procedure);
}

}  // namespace talvoret::dialogs
