// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog 11, PREFDLGPROC: the preferences (end-of-operation actions,
// unpacking, directories, rate unit and assumed rate). 0 OK, -1 cancelled.

#include <functional>
#include <string>

#include "dialogs/dialog_procedure.h"
#include "platform/user_interaction.h"
#include "shell/settings.h"

namespace talvoret::dialogs {

namespace preferences {
inline constexpr int kTlcBip = 101;
inline constexpr int kAddGroup = 111;
inline constexpr int kBnkdir = 112;
inline constexpr int kRcvdir = 113;
// Verifier, checked against the service's file digests.
inline constexpr int kVerifier = 114;
inline constexpr int kUnit = 200;
inline constexpr int kDebit = 201;
}  // namespace preferences

// The entries of box 200, index = Unit.
inline constexpr const char* kRateUnits[] = {
    "octets/seconde (cps)", "octets/minute", "Ko/seconde", "Ko/minute", "Ko/heure", "Mo/heure",
};
// The entries of box 201; each begins with its rate.
inline constexpr const char* kRates[] = {
    "85 cps (Minitel 1)", "100 cps (Minitel)", "200 cps (2400)",   "250 cps (2400 MNP/V42)",
    "1000 cps (9600)",    "1500 cps (14400)",  "3000 cps (28800)",
};

// Shown when the rate typed is not a number of bytes per second above 0.
inline constexpr std::string_view kBadRate =
    "Le débit doit être un nombre entier d'octets par seconde, supérieur à 0 (par exemple 100).";

class PrefDlgProc final : public DialogProcedure {
 public:
  // `normalizeDirectory` makes a directory setting absolute and creates it.
  PrefDlgProc(shell::Settings& settings, platform::UserInteraction& ui,
              std::function<void(std::string&)> normalizeDirectory)
      : settings_(settings), ui_(ui), normalizeDirectory_(std::move(normalizeDirectory)) {}

  const DialogTemplate& Template() const override;
  void Open(platform::DialogControls& controls) override;
  std::optional<int> Command(platform::DialogControls& controls, int id,
                             platform::Notification notification) override;

 private:
  std::optional<int> Confirm(platform::DialogControls& controls);

  shell::Settings& settings_;
  platform::UserInteraction& ui_;
  std::function<void(std::string&)> normalizeDirectory_;
};

}  // namespace talvoret::dialogs
