// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog 9, MINDLGPROC: the port the Minitel is on and the dialing prefix.
// 0 OK, -1 cancelled.

#include "dialogs/dialog_helpers.h"
#include "dialogs/dialog_procedure.h"
#include "shell/settings.h"

namespace talvoret::dialogs {

namespace minitel {
inline constexpr int kPorts = 101;
inline constexpr int kPrefix = 102;
}  // namespace minitel

class MinDlgProc final : public DialogProcedure {
 public:
  MinDlgProc(shell::Settings& settings, PortLister listPorts)
      : settings_(settings), listPorts_(std::move(listPorts)) {}

  const DialogTemplate& Template() const override;
  void Open(platform::DialogControls& controls) override;
  std::optional<int> Command(platform::DialogControls& controls, int id,
                             platform::Notification notification) override;

 private:
  shell::Settings& settings_;
  PortLister listPorts_;
};

}  // namespace talvoret::dialogs
