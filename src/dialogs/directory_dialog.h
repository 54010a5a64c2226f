// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog 7, REPDLGPROC: the service directory. Ends with the index of the
// chosen service, whose name it copies into Nom, or -1 when cancelled or
// nothing is chosen. "&Editer..." and "&Nouveau..." open the service editor
// over it.

#include "config/service_directory.h"
#include "dialogs/dialog_procedure.h"
#include "shell/settings.h"

namespace talvoret::dialogs {

namespace directory {
inline constexpr int kServices = 101;
inline constexpr int kEdit = 102;
inline constexpr int kNew = 103;
}  // namespace directory

class RepDlgProc final : public DialogProcedure {
 public:
  RepDlgProc(shell::Settings& settings, config::ServiceDirectory& services,
             config::ServiceEditor& editor)
      : settings_(settings), services_(services), editor_(editor) {}

  const DialogTemplate& Template() const override;
  void Open(platform::DialogControls& controls) override;
  std::optional<int> Command(platform::DialogControls& controls, int id,
                             platform::Notification notification) override;

 private:
  void FillServices(platform::DialogControls& controls);

  shell::Settings& settings_;
  config::ServiceDirectory& services_;
  config::ServiceEditor& editor_;
};

}  // namespace talvoret::dialogs
