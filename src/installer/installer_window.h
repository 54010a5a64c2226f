// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The installer's dialog with real widgets: a standard dialog whose controls
// are registered under their ids, driving install::InstallerDialog. It wears
// the program's icon, and its summary box is owned by it.

#include "install/installer_dialog.h"
#include "ui/desktop_ui.h"
#include "ui/dialog_window.h"
#include "ui/icons.h"

namespace talvoret::installer {

class InstallerWindow final : public ui::DialogWindow {
 public:
  InstallerWindow(install::InstallerContext context, const ui::Icons& icons);

  install::InstallerDialog& dialog() { return dialog_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Install();

  // Shows the summary box, owned by this window; before dialog_, which uses it.
  ui::DesktopUi messages_;
  install::InstallerDialog dialog_;
  bool installing_ = false;
};

}  // namespace talvoret::installer
