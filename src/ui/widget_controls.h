// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dialog-controls interface over real widgets. A dialog registers each
// of its widgets under its control id; the core's dialog logic then reads and
// fills them by id, exactly as it does MemoryControls in the tests.
//
//   WidgetControls controls;
//   controls.Register(105, list, "Fichiers disponibles:");
//   controls.onCommand = [&](int id, platform::Notification n) { ... };
//   controls.ListAdd(105, "README.TXT");
//
// A registered widget carries its id as its object name (ControlName(105) is
// "control-105"), so tests and accessibility tools find it, and an
// accessible name taken from its label (mnemonic and colon removed).
// Changes made through this interface send no notification, as list and
// text messages sent to a control did not; only the user's actions do.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>

#include "platform/dialog_controls.h"

namespace talvoret::ui {

QString ControlName(int id);
// "&Connexion..." -> "Connexion...", "Taille:" -> "Taille".
QString AccessibleLabel(const QString& label);

class WidgetControls final : public platform::DialogControls {
 public:
  // Registers `widget` under `id` (replacing an earlier one) and connects its
  // user notifications to onCommand. `label` names it for accessibility;
  // empty: the widget's own text, if it has one.
  void Register(int id, QWidget* widget, const QString& label = {});
  // The widget registered under `id`, or null.
  QWidget* Widget(int id) const;
  template <class W>
  W* As(int id) const {
    return qobject_cast<W*>(Widget(id));
  }

  void SetText(int id, std::string_view text) override;
  std::string GetText(int id) override;
  // Changes the state only when it differs, then repaints the control at
  // once (the SetControlDisabled helper of the dialogs).
  void SetEnabled(int id, bool enabled) override;
  void SetChecked(int id, bool checked) override;
  bool IsChecked(int id) override;
  void ListReset(int id) override;
  int ListAdd(int id, std::string_view text) override;
  void ListInsert(int id, int index, std::string_view text) override;
  void ListDelete(int id, int index) override;
  int ListCount(int id) override;
  std::string ListText(int id, int index) override;
  void ListSelect(int id, int index) override;
  int ListSelection(int id) override;
  void SetFocus(int id) override;

  std::function<void(int id, platform::Notification notification)> onCommand;

 private:
  void Notify(int id, platform::Notification notification) {
    if (onCommand) onCommand(id, notification);
  }
  std::map<int, QPointer<QWidget>> widgets_;
};

// Sets (disabled true) or clears the disabled state of control `id`; a
// control already in that state is left untouched.
void SetControlDisabled(WidgetControls& controls, int id, bool disabled);

}  // namespace talvoret::ui
