// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/waiting_main_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>
#include <utility>

namespace talvoret::ui {

// Disables the main window for the lifetime of this object and filters the application's events
// meanwhile. The filter swallows mouse, key and wheel input meant for that window, and a press
// also raises the dialog. The destructor undoes both.
WaitingMainWindow::WaitingMainWindow(QWidget* mainWindow, std::function<QWidget*()> waitingFor)
    : main_(mainWindow), waitingFor_(std::move(waitingFor)) {
  // Leaving active_ false keeps the destructor from enabling a window that something else had
  // disabled.
  if (main_ == nullptr || !main_->isVisible() || !main_->isEnabled()) return;
  active_ = true;
  main_->setEnabled(false);
  // Seen before the window and its greyed widgets, which would drop them.
  QCoreApplication::instance()->installEventFilter(this);
}

WaitingMainWindow::~WaitingMainWindow() {
  if (!active_) return;
  QCoreApplication::instance()->removeEventFilter(this);
  if (main_ != nullptr) main_->setEnabled(true);
}

bool WaitingMainWindow::OnMainWindow(QObject* object) const {
  if (main_ == nullptr || object == nullptr) return false;
  if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window() == main_;
  // Input reaches the native QWindow before any widget, so that object counts too.
  return object == main_->windowHandle();
}

bool WaitingMainWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
      break;
    default:
      return QObject::eventFilter(watched, event);
  }
  // A dialog is its own window(), even with the main window as parent, so its input passes.
  if (!OnMainWindow(watched)) return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonPress) {
    if (QWidget* dialog = waitingFor_ ? waitingFor_() : nullptr) {
      dialog->raise();
      dialog->activateWindow();
    }
  }
  return true;
}

}  // namespace talvoret::ui
