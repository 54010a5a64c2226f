// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog 2, MODDLGPROC: the modem of the modem list, the port, the dialing
// mode and prefix. 0 OK, -1 cancelled. "&Nouveau..." and "&Editer..." open
// the modem editor over it.

#include "config/modem_list.h"
#include "dialogs/dialog_helpers.h"
#include "dialogs/dialog_procedure.h"
#include "shell/settings.h"

namespace talvoret::dialogs {

namespace modem {
inline constexpr int kModems = 101;
inline constexpr int kPorts = 102;
inline constexpr int kPulse = 103;
inline constexpr int kTone = 104;
inline constexpr int kPrefix = 105;
inline constexpr int kNew = 106;
inline constexpr int kEdit = 107;
}  // namespace modem

class ModDlgProc final : public DialogProcedure {
 public:
  // On OK `modemIndex` gets the position of the chosen modem in the list.
  ModDlgProc(shell::Settings& settings, config::ModemList& modems, config::ModemEditor& editor,
             PortLister listPorts, int& modemIndex)
      : settings_(settings),
        modems_(modems),
        editor_(editor),
        listPorts_(std::move(listPorts)),
        modemIndex_(modemIndex) {}

  const DialogTemplate& Template() const override;
  void Open(platform::DialogControls& controls) override;
  std::optional<int> Command(platform::DialogControls& controls, int id,
                             platform::Notification notification) override;

 private:
  void FillModems(platform::DialogControls& controls);

  shell::Settings& settings_;
  config::ModemList& modems_;
  config::ModemEditor& editor_;
  PortLister listPorts_;
  int& modemIndex_;
};

}  // namespace talvoret::dialogs
