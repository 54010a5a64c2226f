// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialogs on MemoryControls: one procedure opened on its controls, with the
// user's actions as calls, and a host that runs each dialog it is asked for
// with the next step of a script.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogs/dialog_procedure.h"
#include "platform/dialog_controls.h"

namespace talvoret::testing {

// An open dialog and what the user does in it. Each action returns the
// dialog's result when it ends the dialog.
class OpenDialog {
 public:
  explicit OpenDialog(dialogs::DialogProcedure& procedure) : procedure_(procedure) {
    procedure_.Open(controls);
  }

  std::optional<int> Press(int id) {
    return procedure_.Command(controls, id, platform::Notification::Clicked);
  }
  // A check box clicked: its state flips before the procedure hears of it.
  std::optional<int> Toggle(int id) {
    controls.SetChecked(id, !controls.IsChecked(id));
    return Press(id);
  }
  // A radio button of [first, last] clicked.
  std::optional<int> Choose(int first, int last, int id) {
    for (int other = first; other <= last; ++other) controls.SetChecked(other, other == id);
    return Press(id);
  }
  std::optional<int> Select(int id, int index) {
    controls.ListSelect(id, index);
    return procedure_.Command(controls, id, platform::Notification::SelectionChanged);
  }
  std::optional<int> DoubleClick(int id, int index) {
    controls.ListSelect(id, index);
    return procedure_.Command(controls, id, platform::Notification::DoubleClicked);
  }
  // The user's typing: the text changes, then the procedure hears of it.
  std::optional<int> Type(int id, const std::string& text) {
    controls.SetText(id, text);
    return procedure_.Command(controls, id, platform::Notification::TextChanged);
  }
  int Close() { return procedure_.Close(); }

  std::vector<std::string> Items(int id) { return controls.Get(id).items; }
  int Selection(int id) { return controls.ListSelection(id); }
  std::string SelectedText(int id) { return controls.ListText(id, Selection(id)); }
  bool Enabled(int id) { return controls.Get(id).enabled; }

  const dialogs::DialogTemplate& Template() const { return procedure_.Template(); }

  platform::MemoryControls controls;

 private:
  dialogs::DialogProcedure& procedure_;
};

// Runs every dialog it is asked for with the next step of `steps`; a step
// returns the dialog's result. A dialog asked for with no step left is
// cancelled and fails the test.
class ScriptedHost final : public dialogs::DialogHost {
 public:
  using Step = std::function<int(OpenDialog&)>;

  int RunModal(dialogs::DialogProcedure& procedure) override {
    opened.push_back(procedure.Template().number);
    OpenDialog dialog(procedure);
    if (steps.empty()) {
      ADD_FAILURE() << "dialog " << procedure.Template().number << " opened unscripted";
      return -1;
    }
    Step step = std::move(steps.front());
    steps.pop_front();
    return step(dialog);
  }

  std::deque<Step> steps;
  std::vector<int> opened;  // dialog numbers, in opening order
};

// A step that presses `id` and expects it to end the dialog.
inline ScriptedHost::Step Pressing(int id) {
  return [id](OpenDialog& dialog) {
    std::optional<int> result = dialog.Press(id);
    EXPECT_TRUE(result.has_value()) << "button " << id << " left the dialog open";
    return result.value_or(-1);
  };
}

}  // namespace talvoret::testing
