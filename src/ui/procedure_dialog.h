// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings dialogs on the desktop: a dialog built from its template,
// each control registered under its id, running the core's procedure for
// it. Escape sends Cancel (id 2), the close box asks the procedure for its
// close result. A dialog without owner leaves the main window usable while
// it waits; one owned by the main window blocks it.

#include <QEventLoop>
#include <functional>
#include <optional>
#include <vector>

#include "dialogs/dialog_procedure.h"
#include "ui/desktop_ui.h"
#include "ui/dialog_window.h"

namespace talvoret::ui {

class ProcedureDialog final : public DialogWindow {
 public:
  ProcedureDialog(QWidget* owner, dialogs::DialogProcedure& procedure);

  // Shows the dialog and waits until its procedure ends it; the result.
  int Run();
  bool ended() const { return result_.has_value(); }
  // Its procedure is handling a command (which may have opened another
  // dialog over it).
  bool busy() const { return busy_; }

  void reject() override;  // Escape

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Build();
  void Forward(int id, platform::Notification notification);
  void End(int result);

  dialogs::DialogProcedure& procedure_;
  std::optional<int> result_;
  QEventLoop* loop_ = nullptr;
  QWidget* firstFocus_ = nullptr;
  bool busy_ = false;
};

// Runs the core's dialogs as ProcedureDialogs. A dialog that opens another
// from one of its commands (an editor over its list) waits greyed until that
// one ends, so that its procedure is never entered twice.
class ProcedureDialogHost final : public dialogs::DialogHost {
 public:
  explicit ProcedureDialogHost(DesktopUi& ui) : ui_(ui) {}

  int RunModal(dialogs::DialogProcedure& procedure) override;

  // Runs once each dialog is shown and filled (for tests and pictures).
  std::function<void(ProcedureDialog& dialog)> onShown;

 private:
  DesktopUi& ui_;
  std::vector<ProcedureDialog*> open_;
};

}  // namespace talvoret::ui
