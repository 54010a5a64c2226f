// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/settings_tour.h"

#include "dialogs/choice_dialog.h"
#include "dialogs/directory_dialog.h"
#include "dialogs/minitel_dialog.h"
#include "dialogs/modem_dialog.h"
#include "dialogs/modem_editor_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/service_editor_dialog.h"

namespace talvoret::dialogs {

// Prepares seven dialog procedures over this object's own copies of the settings, the current
// modem and the current service. The procedures keep references to those members, so the object
// must not be copied, and dialogs_ is declared last in order to be destroyed first. editors_ is
// never attached here, so it only serves to edit single records.
SettingsDialogTour::SettingsDialogTour(const SettingsParts& parts, DialogHost& host,
                                       platform::UserInteraction& ui)
    : settings_(parts.settings), editors_(host, ui) {
  if (const config::ModemRecord* current =
          parts.modems.ModemAt(parts.modems.FindModem(settings_.Modem))) {
    // When the settings name no known modem, modem_ keeps its default values.
    modem_ = *current;
  }
  if (const config::ServiceRecord* current = parts.services.FindService(settings_.Nom)) {
    service_ = *current;
  }
  dialogs_.push_back(std::make_unique<StdDlgProc>());
  dialogs_.push_back(std::make_unique<MinDlgProc>(settings_, parts.listPorts));
  dialogs_.push_back(std::make_unique<ModDlgProc>(settings_, parts.modems, editors_,
                                                  parts.listPorts, modemIndex_));
  dialogs_.push_back(std::make_unique<CnfDlgProc>(modem_));
  dialogs_.push_back(std::make_unique<RepDlgProc>(settings_, parts.services, editors_));
  dialogs_.push_back(std::make_unique<SrvDlgProc>(service_));
  // With no function to normalize directories, an OK here stores the paths as typed.
  dialogs_.push_back(std::make_unique<PrefDlgProc>(settings_, ui, nullptr));
}

}  // namespace talvoret::dialogs
