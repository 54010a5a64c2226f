// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widget_controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>

namespace talvoret::ui {
namespace {

// Lets dialog code that knows only integer ids work on Qt widgets. Register fills the id map and
// routes each widget's user signals to onCommand. The other methods look the widget up again at
// each call and branch on its actual class, so an unknown id, a destroyed widget or an unsuitable
// class gives a neutral result. Methods that change text, check marks or entries block the
// widget's signals meanwhile, so the program's own changes do not come back as commands. Text
// crosses the interface as UTF-8.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

QString OwnText(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  return {};
}

}  // namespace

QString ControlName(int id) { return QStringLiteral("control-%1").arg(id); }

// Removes mnemonic marks, then outer spaces, one final colon and the spaces before it: "&Nom :"
// becomes "Nom :" and then "Nom".
QString AccessibleLabel(const QString& label) {
  QString out;
  for (qsizetype i = 0; i < label.size(); ++i) {
    // "&&" is a literal ampersand; a single one marks the mnemonic.
    if (label[i] == u'&') {
      // The extra increment skips the second ampersand of a pair, so "A&&B" gives "A&B"; a lone
      // one at the end is dropped.
      if (i + 1 < label.size() && label[i + 1] == u'&') out += u'&', ++i;
      continue;
    }
    out += label[i];
  }
  out = out.trimmed();
  if (out.endsWith(u':')) out.chop(1);
  return out.trimmed();
}

// The widget is the context of each connection, which therefore ends with it. The lambdas also
// hold this object, which must still exist whenever a connected widget can emit.
void WidgetControls::Register(int id, QWidget* widget, const QString& label) {
  widgets_[id] = widget;
  widget->setObjectName(ControlName(id));
  // Lists and edit fields have no text that OwnText can read, so they get a name only from an
  // explicit label.
  const QString name = AccessibleLabel(label.isEmpty() ? OwnText(widget) : label);
  if (!name.isEmpty()) widget->setAccessibleName(name);

  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [this, id] { Notify(id, platform::Notification::Clicked); });
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    // A mouse press makes the row current before it selects it: the change
    // is told once the selection is there, for the mouse and the keys alike.
    QObject::connect(list, &QListWidget::itemSelectionChanged, list,
                     [this, id] { Notify(id, platform::Notification::SelectionChanged); });
    QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                     [this, id] { Notify(id, platform::Notification::DoubleClicked); });
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    // activated comes from a user's choice, even of the entry already current, and not from
    // setCurrentIndex.
    QObject::connect(combo, &QComboBox::activated, combo,
                     [this, id] { Notify(id, platform::Notification::SelectionChanged); });
    if (combo->isEditable()) {
      QObject::connect(combo, &QComboBox::editTextChanged, combo,
                       [this, id] { Notify(id, platform::Notification::TextChanged); });
    }
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    // textEdited, unlike textChanged, is not emitted by setText.
    QObject::connect(edit, &QLineEdit::textEdited, edit,
                     [this, id] { Notify(id, platform::Notification::TextChanged); });
  }
}

// The map holds QPointers, so an entry whose widget was destroyed reads as null, like an id never
// registered.
QWidget* WidgetControls::Widget(int id) const {
  const auto it = widgets_.find(id);
  return it == widgets_.end() ? nullptr : it->second.data();
}

void WidgetControls::SetText(int id, std::string_view text) {
  QWidget* widget = Widget(id);
  if (widget == nullptr) return;
  const QSignalBlocker quiet(widget);
  const QString value = FromUtf8(text);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(value);
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->setText(value);
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
    edit->setPlainText(value);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    if (combo->isEditable()) {
      combo->setEditText(value);
    } else {
      // findText gives -1 for a text that is not in the list, which leaves the box without a
      // current entry.
      combo->setCurrentIndex(combo->findText(value));
    }
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(value);
  } else {
    // Other widgets keep the text as their window title, where GetText looks when OwnText finds
    // nothing.
    widget->setWindowTitle(value);
  }
}

std::string WidgetControls::GetText(int id) {
  QWidget* widget = Widget(id);
  if (widget == nullptr) return {};
  if (auto* line = qobject_cast<QLineEdit*>(widget)) return ToUtf8(line->text());
  if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) return ToUtf8(edit->toPlainText());
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return ToUtf8(combo->currentText());
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    // For a list the text is that of the current row, whether or not the row is selected;
    // ListSelection is stricter.
    const QListWidgetItem* item = list->currentItem();
    return item != nullptr ? ToUtf8(item->text()) : std::string();
  }
  const QString own = OwnText(widget);
  return ToUtf8(own.isEmpty() ? widget->windowTitle() : own);
}

// WA_ForceDisabled marks a widget disabled by its own setEnabled call, while isEnabled is also
// false under a disabled parent. Disabling a control in a greyed window is thus still recorded,
// and it stays grey when the window is enabled again.
void WidgetControls::SetEnabled(int id, bool enabled) {
  QWidget* widget = Widget(id);
  // The control's own state: a window greyed as a whole leaves it as it was.
  if (widget == nullptr || !widget->testAttribute(Qt::WA_ForceDisabled) == enabled) return;
  widget->setEnabled(enabled);
  // Paints now rather than at the next event loop pass, which may be far off if the caller goes on
  // working.
  if (widget->isVisible()) widget->repaint();
}

void WidgetControls::SetChecked(int id, bool checked) {
  if (auto* button = As<QAbstractButton>(id)) {
    const QSignalBlocker quiet(button);
    button->setChecked(checked);
  }
}

bool WidgetControls::IsChecked(int id) {
  auto* button = As<QAbstractButton>(id);
  return button != nullptr && button->isChecked();
}

void WidgetControls::ListReset(int id) {
  QWidget* widget = Widget(id);
  if (widget == nullptr) return;
  const QSignalBlocker quiet(widget);
  if (auto* list = qobject_cast<QListWidget*>(widget)) list->clear();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->clear();
}

// The count before insertion is the new entry's index: with 3 entries the text goes in at 3, the
// count becomes 4 and 3 is returned. If the id is no list or combo box, the count stays 0 and the
// result is -1.
int WidgetControls::ListAdd(int id, std::string_view text) {
  const int count = ListCount(id);
  ListInsert(id, count, text);
  return ListCount(id) > count ? count : -1;
}

void WidgetControls::ListInsert(int id, int index, std::string_view text) {
  QWidget* widget = Widget(id);
  if (widget == nullptr) return;
  const QSignalBlocker quiet(widget);
  const int count = ListCount(id);
  // An index outside 0 to count appends instead of failing.
  if (index < 0 || index > count) index = count;
  if (auto* list = qobject_cast<QListWidget*>(widget)) list->insertItem(index, FromUtf8(text));
  if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->insertItem(index, FromUtf8(text));
}

void WidgetControls::ListDelete(int id, int index) {
  QWidget* widget = Widget(id);
  if (widget == nullptr || index < 0 || index >= ListCount(id)) return;
  const QSignalBlocker quiet(widget);
  // takeItem hands ownership of the item to the caller, so it is deleted here.
  if (auto* list = qobject_cast<QListWidget*>(widget)) delete list->takeItem(index);
  if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->removeItem(index);
}

// qobject_cast accepts null, so an unregistered id counts 0 entries and the range checks built on
// this count refuse every index.
int WidgetControls::ListCount(int id) {
  QWidget* widget = Widget(id);
  if (auto* list = qobject_cast<QListWidget*>(widget)) return list->count();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->count();
  return 0;
}

std::string WidgetControls::ListText(int id, int index) {
  QWidget* widget = Widget(id);
  // Must come before item(index) is dereferenced, since that is null for a row out of range.
  if (index < 0 || index >= ListCount(id)) return {};
  if (auto* list = qobject_cast<QListWidget*>(widget)) return ToUtf8(list->item(index)->text());
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return ToUtf8(combo->itemText(index));
  return {};
}

void WidgetControls::ListSelect(int id, int index) {
  QWidget* widget = Widget(id);
  if (widget == nullptr) return;
  // Any index out of range means no selection.
  if (index < 0 || index >= ListCount(id)) index = -1;
  const QSignalBlocker quiet(widget);
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    list->setCurrentRow(index);
    // Current row and selection are separate states in Qt, so both are cleared.
    if (index < 0) list->clearSelection();
  }
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    // No entry selected leaves an editable box's text as it was (the toolkit
    // would clear it).
    const QString text = combo->currentText();
    combo->setCurrentIndex(index);
    if (index < 0 && combo->isEditable()) combo->setEditText(text);
  }
}

int WidgetControls::ListSelection(int id) {
  QWidget* widget = Widget(id);
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    // A row can be current without being selected, for instance when only the focus is on it; that
    // counts as no selection.
    return list->currentItem() != nullptr && list->currentItem()->isSelected() ? list->currentRow()
                                                                               : -1;
  }
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentIndex();
  return -1;
}

void SetControlDisabled(WidgetControls& controls, int id, bool disabled) {
  controls.SetEnabled(id, !disabled);
}

void WidgetControls::SetFocus(int id) {
  if (QWidget* widget = Widget(id)) widget->setFocus(Qt::OtherFocusReason);
}

}  // namespace talvoret::ui
