// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every settings dialog opened on copies of the current values, one after
// the other (the documentation's pictures of them): whatever the user does
// in them, nothing changes.

#include <memory>
#include <vector>

#include "config/modem_record.h"
#include "config/service_record.h"
#include "dialogs/dialog_procedure.h"
#include "dialogs/settings_dialogs.h"
#include "shell/settings.h"

namespace talvoret::dialogs {

class SettingsDialogTour {
 public:
  SettingsDialogTour(const SettingsParts& parts, DialogHost& host, platform::UserInteraction& ui);
  SettingsDialogTour(const SettingsDialogTour&) = delete;
  SettingsDialogTour& operator=(const SettingsDialogTour&) = delete;

  // The seven dialogs, in their order.
  const std::vector<std::unique_ptr<DialogProcedure>>& dialogs() const { return dialogs_; }

 private:
  shell::Settings settings_;
  SettingsDialogs editors_;
  config::ModemRecord modem_;
  config::ServiceRecord service_;
  int modemIndex_ = -1;
  std::vector<std::unique_ptr<DialogProcedure>> dialogs_;
};

}  // namespace talvoret::dialogs
