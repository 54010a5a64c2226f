// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog 8, STDDLGPROC: what is wired to the serial port, a Minitel or a
// modem. Ends with the id of the button pressed, 2 for Escape and the close
// box.

#include "dialogs/dialog_procedure.h"

namespace talvoret::dialogs {

namespace choice {
inline constexpr int kMinitel = 101;
inline constexpr int kModem = 102;
}  // namespace choice

class StdDlgProc final : public DialogProcedure {
 public:
  const DialogTemplate& Template() const override;
  void Open(platform::DialogControls&) override {}
  std::optional<int> Command(platform::DialogControls&, int id, platform::Notification) override {
    return id;
  }
  int Close() override { return kIdCancel; }
};

}  // namespace talvoret::dialogs
