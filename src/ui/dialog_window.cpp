// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialog_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>

namespace talvoret::ui {

// Gives dialogs their frame, their controls and their key handling. The constructor turns a size
// in dialog units into a fixed pixel size, and the Add methods create a control, set its
// properties and hand it to Place, which positions it and registers it under a nonzero id.
// Controls are created without a parent and become children of the dialog only there, so Qt
// deletes them with it. Centring waits for the first show and is skipped when the window has no
// screen.
void CentreOnDesktop(QWidget* window) {
  QScreen* screen = window->screen();
  if (screen == nullptr) return;
  const QRect desktop = screen->geometry();
  // The frame's extent when the window manager has told it, else the client
  // size: the design centres the whole window.
  const QSize size = window->frameGeometry().size().expandedTo(window->size());
  // Screens share one coordinate space, so the screen's own corner is added: on a screen 1920 wide
  // that starts at 1920, a window 400 wide goes to 1920 + 760 = 2680.
  window->move(desktop.left() + (desktop.width() - size.width()) / 2,
               desktop.top() + (desktop.height() - size.height()) / 2);
}

void UseFixedSizeFrame(QWidget* window, Qt::WindowType kind, bool minimiseBox) {
  Qt::WindowFlags flags = kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (minimiseBox) flags |= Qt::WindowMinimizeButtonHint;
  // This replaces all earlier flags, and Qt hides a window that is already showing when they
  // change, so it belongs before show().
  window->setWindowFlags(flags);
}

DialogWindow::DialogWindow(QWidget* owner, const QString& caption, QSize size)
    : QDialog(owner), units_(font()) {
  setWindowTitle(caption);
  // The QSize passed in holds dialog units, not pixels. units_ was measured in the initialiser
  // list; a font set on the dialog later does not change it.
  setFixedSize(units_.Size(size.width(), size.height()));
  // No "?" button; a system menu and a close box.
  UseFixedSizeFrame(this, Qt::Dialog);
}

void DialogWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Show events also come when a minimised window is restored; the flag keeps the window where the
  // user has moved it.
  if (!centred_) {
    centred_ = true;
    CentreOnDesktop(this);
  }
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
  // As in any dialog, Return presses the button that has the focus; from
  // any other control it presses the default button. Asked of the focus
  // itself, not of a default that follows it: a window hidden meanwhile
  // may never have told a button that the focus left it.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  auto* focused = qobject_cast<QPushButton*>(focusWidget());
  // The keypad's Enter carries KeypadModifier, so that one is masked out; with any other modifier
  // the key goes on to QDialog.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == 0 && focused != nullptr &&
      focused->window() == this && focused->isVisible() && focused->isEnabled()) {
    focused->click();
    // Passing the key on as well would let QDialog press the default button, running a second
    // command for one key press.
    return;
  }
  QDialog::keyPressEvent(event);
}

void DialogWindow::PlaceWidget(int id, QWidget* widget, const DialogRect& rect,
                               const QString& label) {
  // The parent comes first, so that the rectangle counts from the dialog's corner. Setting a
  // parent also hides the widget: one added after the dialog is shown needs its own show().
  widget->setParent(this);
  widget->setGeometry(Pixels(rect));
  if (id != 0) controls_.Register(id, widget, label);
}

QLabel* DialogWindow::AddLabel(const QString& text, const DialogRect& rect,
                               Qt::Alignment alignment) {
  auto* label = new QLabel(text);
  // Left to itself, QLabel guesses the format and would render text that looks like markup as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(alignment | Qt::AlignVCenter);
  return Place(0, label, rect);
}

QLabel* DialogWindow::AddStatic(int id, const QString& text, const DialogRect& rect,
                                Qt::Alignment alignment, const QString& label) {
  QLabel* widget = AddLabel(text, rect, alignment);
  // AddLabel places with id 0 and so registers nothing; the id is registered here, without Place's
  // test for 0.
  controls_.Register(id, widget, label);
  return widget;
}

QPushButton* DialogWindow::AddButton(int id, const QString& text, const DialogRect& rect,
                                     bool isDefault) {
  auto* button = new QPushButton(text);
  button->setDefault(isDefault);
  // Push buttons in a QDialog start as auto-default, which lets the focused one take over as
  // default. Switched off for the others, the default stays where it was declared.
  button->setAutoDefault(isDefault);
  return Place(id, button, rect);
}

QCheckBox* DialogWindow::AddCheckBox(int id, const QString& text, const DialogRect& rect) {
  return Place(id, new QCheckBox(text), rect);
}

QRadioButton* DialogWindow::AddRadioButton(int id, const QString& text, const DialogRect& rect) {
  return Place(id, new QRadioButton(text), rect);
}

QGroupBox* DialogWindow::AddGroup(const QString& title, const DialogRect& rect) {
  auto* group = new QGroupBox(title);
  Place(0, group, rect);
  group->lower();  // behind the controls placed over it
  return group;
}

QFrame* DialogWindow::AddFrame(const DialogRect& rect) {
  auto* frame = new QFrame;
  frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  Place(0, frame, rect);
  frame->lower();
  return frame;
}

QComboBox* DialogWindow::AddDropDownList(int id, const DialogRect& rect, const QString& label) {
  auto* combo = new QComboBox;
  combo->setEditable(false);
  return Place(id, combo, rect, label);
}

QComboBox* DialogWindow::AddComboEdit(int id, const DialogRect& rect, const QString& label) {
  auto* combo = new QComboBox;
  combo->setEditable(true);
  // Otherwise Return in the edit field would add the typed text to the list.
  combo->setInsertPolicy(QComboBox::NoInsert);
  return Place(id, combo, rect, label);
}

QListWidget* DialogWindow::AddListBox(int id, const DialogRect& rect, const QString& label) {
  auto* list = new QListWidget;
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return Place(id, list, rect, label);
}

QLineEdit* DialogWindow::AddEdit(int id, const DialogRect& rect, const QString& label) {
  return Place(id, new QLineEdit, rect, label);
}

QPlainTextEdit* DialogWindow::AddMultiLineEdit(int id, const DialogRect& rect, bool readOnly,
                                               const QString& label) {
  auto* edit = new QPlainTextEdit;
  edit->setReadOnly(readOnly);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return Place(id, edit, rect, label);
}

}  // namespace talvoret::ui
