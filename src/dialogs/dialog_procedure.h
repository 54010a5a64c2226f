// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The behaviour of a dialog, written against its controls: what it shows on
// opening, what each command does, what ends it and with which result. A
// host (the Qt dialogs, the tests) builds the controls from Template(), calls
// Open(), forwards every command and the close box, and ends the dialog with
// the result they give.

#include <optional>

#include "dialogs/dialog_template.h"
#include "platform/dialog_controls.h"

namespace talvoret::dialogs {

class DialogProcedure {
 public:
  virtual ~DialogProcedure() = default;
  virtual const DialogTemplate& Template() const = 0;
  // Fills the controls from the values the dialog edits.
  virtual void Open(platform::DialogControls& controls) = 0;
  // The dialog's result when the command ends it; nothing while it stays.
  virtual std::optional<int> Command(platform::DialogControls& controls, int id,
                                     platform::Notification notification) = 0;
  // The close box of the title bar.
  virtual int Close() { return -1; }
};

// Runs one dialog modally and returns its result.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  virtual int RunModal(DialogProcedure& procedure) = 0;
};

}  // namespace talvoret::dialogs
