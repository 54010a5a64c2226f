// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The installer's dialog with real widgets: a standard dialog whose controls
// are registered under their ids, driving install::InstallerDialog.

#include "install/installer_dialog.h"
#include "ui/dialog_window.h"

namespace talvoret::installer {

class InstallerWindow final : public ui::DialogWindow {
 public:
  explicit InstallerWindow(install::InstallerContext context);

  install::InstallerDialog& dialog() { return dialog_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Install();

  install::InstallerDialog dialog_;
  bool installing_ = false;
};

}  // namespace talvoret::installer
