// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The base of every dialog and window of the desktop program. A dialog is
// built as its resource described it: a size and control rectangles in
// dialog units (see DialogUnits), each control registered under its id in
// controls() (see WidgetControls).
//
//   class Example : public DialogWindow {
//    public:
//     explicit Example(QWidget* owner)
//         : DialogWindow(owner, QStringLiteral("Exemple"), {120, 60}) {
//       AddLabel(QStringLiteral("Nom:"), {6, 8, 30, 8});
//       AddEdit(101, {38, 6, 76, 12}, QStringLiteral("Nom:"));
//       AddButton(1, QStringLiteral("OK"), {10, 40, 45, 14}, true);
//     }
//   };
//
// The window is centred on the desktop when it is first shown
// (CentreOnDesktop). A modal dialog runs with exec() and ends with done();
// a modeless window is shown with show() and deleted by its owner.

#include <QDialog>
#include <QSize>
#include <QString>

#include "ui/dialog_units.h"
#include "ui/widget_controls.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace talvoret::ui {

// Moves `window` so that it is centred on its screen, keeping its size.
void CentreOnDesktop(QWidget* window);

// The frame of a window of fixed size: a caption, a system menu and a close
// box, a minimise box when asked, never a maximise box (a window manager
// offers every box unless told which).
void UseFixedSizeFrame(QWidget* window, Qt::WindowType kind, bool minimiseBox = false);

class DialogWindow : public QDialog {
 public:
  // `owner` null: a window without owner. `size` in dialog units.
  DialogWindow(QWidget* owner, const QString& caption, QSize size);

  WidgetControls& controls() { return controls_; }
  const WidgetControls& controls() const { return controls_; }
  const DialogUnits& units() const { return units_; }
  QRect Pixels(const DialogRect& rect) const { return units_.Rect(rect); }

  // Places `widget` (made a child of this dialog) at `rect`; registers it
  // under `id` unless id is 0. Returns the widget.
  template <class W>
  W* Place(int id, W* widget, const DialogRect& rect, const QString& label = {}) {
    PlaceWidget(id, widget, rect, label);
    return widget;
  }

  // A static text without id (a label).
  QLabel* AddLabel(const QString& text, const DialogRect& rect,
                   Qt::Alignment alignment = Qt::AlignLeft);
  // A static text with an id, named after `label` (its neighbouring label).
  QLabel* AddStatic(int id, const QString& text, const DialogRect& rect, Qt::Alignment alignment,
                    const QString& label = {});
  QPushButton* AddButton(int id, const QString& text, const DialogRect& rect,
                         bool isDefault = false);
  QCheckBox* AddCheckBox(int id, const QString& text, const DialogRect& rect);
  QRadioButton* AddRadioButton(int id, const QString& text, const DialogRect& rect);
  // A group title and its frame.
  QGroupBox* AddGroup(const QString& title, const DialogRect& rect);
  // A sunken frame around a group of controls, without title.
  QFrame* AddFrame(const DialogRect& rect);
  // A drop-down list combo box (no typing); `rect` is its closed height.
  QComboBox* AddDropDownList(int id, const DialogRect& rect, const QString& label);
  // A combo box the user may type into.
  QComboBox* AddComboEdit(int id, const DialogRect& rect, const QString& label);
  QListWidget* AddListBox(int id, const DialogRect& rect, const QString& label);
  QLineEdit* AddEdit(int id, const DialogRect& rect, const QString& label);
  QPlainTextEdit* AddMultiLineEdit(int id, const DialogRect& rect, bool readOnly,
                                   const QString& label);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void PlaceWidget(int id, QWidget* widget, const DialogRect& rect, const QString& label);

  DialogUnits units_;
  WidgetControls controls_;
  bool centred_ = false;
};

}  // namespace talvoret::ui
