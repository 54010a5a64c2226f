// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// While a settings dialog without owner holds the command that opened it
// ("S&ervice...", "M&odem..."), the main window refuses every command of its
// own. It shows why: its controls are greyed, and a click on it brings the
// dialog that waits to the front. Everything comes back when the dialog ends.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace talvoret::ui {

class WaitingMainWindow final : public QObject {
 public:
  // `waitingFor` gives the dialog to bring forward (the topmost open one).
  WaitingMainWindow(QWidget* mainWindow, std::function<QWidget*()> waitingFor);
  ~WaitingMainWindow() override;
  WaitingMainWindow(const WaitingMainWindow&) = delete;
  WaitingMainWindow& operator=(const WaitingMainWindow&) = delete;

  // False when the main window was not shown or already waited: nothing done.
  bool active() const { return active_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool OnMainWindow(QObject* object) const;

  QPointer<QWidget> main_;
  std::function<QWidget*()> waitingFor_;
  bool active_ = false;
};

}  // namespace talvoret::ui
