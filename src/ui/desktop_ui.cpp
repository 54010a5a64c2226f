// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/desktop_ui.h"

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "ui/main_window.h"
#include "ui/widget_controls.h"

namespace talvoret::ui {
namespace {

// Gives the rest of the program its message boxes, connection window and progress window as Qt
// widgets. Texts arrive as UTF-8 and go to a control of the window concerned; when that window is
// not open, the call does nothing. Both windows are created on opening and deleted on closing, and
// the code relies on their pointers turning null when they are destroyed. Cancels and progress go
// back out through callbacks that may be unset. The main window is hidden while the progress
// window is up.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QMessageBox::Icon BoxIcon(platform::Icon icon) {
  switch (icon) {
    case platform::Icon::Information:
      return QMessageBox::Information;
    case platform::Icon::Exclamation:
      return QMessageBox::Warning;
    case platform::Icon::Question:
      return QMessageBox::Question;
    case platform::Icon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

DesktopUi::DesktopUi(const Icons& icons) : icons_(icons) {}

DesktopUi::~DesktopUi() {
  // Deleting null does nothing, so a window that was never opened or is already closed needs no
  // test.
  delete connection_.data();
  delete progress_.data();
}

// A window that is not open gives null as well, and the message box then has no parent.
QWidget* DesktopUi::Owner(platform::Owner owner) const {
  switch (owner) {
    case platform::Owner::MainWindow:
      return mainWindow_;
    case platform::Owner::ProgressWindow:
      return progress_.data();
    case platform::Owner::ConnectionWindow:
      return connection_.data();
    case platform::Owner::None:
      break;
  }
  return nullptr;
}

platform::Answer DesktopUi::ShowMessage(const platform::Message& message) {
  QMessageBox box(Owner(message.owner));
  UseFixedSizeFrame(&box, Qt::Dialog);
  box.setWindowTitle(message.caption.empty() ? QString::fromUtf8(kDefaultCaption)
                                             : FromUtf8(message.caption));
  // Texts from the line (file names, descriptions) are shown as they are.
  box.setTextFormat(Qt::PlainText);
  box.setText(FromUtf8(message.text));
  box.setIcon(BoxIcon(message.icon));
  QPushButton* yes = nullptr;
  QPushButton* no = nullptr;
  QPushButton* cancel = nullptr;
  switch (message.buttons) {
    case platform::Buttons::Ok:
      box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
      break;
    case platform::Buttons::YesNoCancel:
      cancel = box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
      // Both cases share the Yes and No buttons; cancel stays null for YesNo, which the answers
      // below depend on.
      [[fallthrough]];
    case platform::Buttons::YesNo:
      yes = box.addButton(QStringLiteral("&Oui"), QMessageBox::YesRole);
      no = box.addButton(QStringLiteral("&Non"), QMessageBox::NoRole);
      box.setDefaultButton(yes);
      // Escape: Cancel where there is one; a Yes/No box has none.
      box.setEscapeButton(cancel != nullptr ? cancel : nullptr);
      break;
  }
  box.exec();
  const QAbstractButton* clicked = box.clickedButton();
  if (yes != nullptr && clicked == yes) return platform::Answer::Yes;
  if (no != nullptr && clicked == no) return platform::Answer::No;
  // Reached when neither Yes nor No was clicked. Closing the box counts as Cancel if it has that
  // button, else as No if it has that one, else as Ok.
  if (cancel != nullptr) return platform::Answer::Cancel;
  if (no != nullptr) return platform::Answer::No;
  return platform::Answer::Ok;
}

void ShowWarning(platform::UserInteraction& ui, std::string_view text) {
  ui.ShowMessage({std::string(text), "Talvoret", platform::Icon::Exclamation, platform::Buttons::Ok,
                  platform::Owner::None});
}

void DesktopUi::Beep(unsigned) { QApplication::beep(); }

// User input is included, so a cancel callback can run inside this call; callers must expect their
// state to change across it.
void DesktopUi::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void DesktopUi::ShowMainWindow(bool visible) {
  if (mainWindow_ == nullptr) return;
  mainWindow_->setVisible(visible);
  if (!visible) return;
  // Shown again after a command: the keyboard is on the folder's entries.
  mainWindow_->activateWindow();
  if (auto* entries = mainWindow_->findChild<QWidget*>(ControlName(app::mainwindow::kFileList))) {
    entries->setFocus();
  }
}

void DesktopUi::OpenConnectionWindow() {
  if (connection_) return;
  connection_ = new ConnectionWindow(mainWindow_);
  connection_->setWindowIcon(icons_.application());
  // The outer callback is looked up at each cancel, so replacing it also affects a window already
  // open.
  connection_->onCancel = [this] {
    if (onCancelConnection) onCancelConnection();
  };
  connection_->show();
  if (onWindowShown) onWindowShown(connection_.data());
}

// Deletes at once, so it must not be called from the window's own onCancel, which is still running
// inside that window.
void DesktopUi::CloseConnectionWindow() { delete connection_.data(); }

void DesktopUi::SetConnectionStatus(std::string_view text) {
  if (connection_) connection_->controls().SetText(kConnectionStatus, text);
}

void DesktopUi::OpenProgressWindow() {
  if (progress_) return;
  ShowMainWindow(false);
  progress_ = new ProgressWindow(mainWindow_, icons_);
  progress_->setWindowIcon(icons_.application());
  progress_->onCancel = [this] {
    if (onCancelTransfer) onCancelTransfer();
  };
  progress_->show();
  if (onWindowShown) onWindowShown(progress_.data());
}

void DesktopUi::CloseProgressWindow() {
  delete progress_.data();
  // Runs even if no progress window was open: the main window is shown and activated either way.
  ShowMainWindow(true);
}

void DesktopUi::SetProgressTitle(std::string_view title) {
  if (progress_) progress_->SetTitle(FromUtf8(title));
}

void DesktopUi::SetProgressText(int control, std::string_view text) {
  if (progress_) progress_->controls().SetText(control, text);
}

void DesktopUi::SetProgressSlider(int control, int perMille) {
  if (!progress_) return;
  Slider* slider = progress_->slider(control);
  if (slider == nullptr) return;
  // Without the clamp the cast would wrap: 70000 would become 4464 instead of 65535, and a
  // negative value a large one.
  slider->SetPosition(static_cast<uint16_t>(std::clamp(perMille, 0, 0xFFFF)));
  // Only the overall slider notifies, so the callback sees the other controls as they are at that
  // moment; update them first if it should see their new values.
  if (control == platform::progress::kOverallSlider && onProgress) onProgress(*progress_);
}

void DesktopUi::ClearProgressErrors() {
  if (progress_) progress_->controls().ListReset(platform::progress::kErrorList);
}

void DesktopUi::AddProgressError(std::string_view text) {
  if (progress_) progress_->controls().ListAdd(platform::progress::kErrorList, text);
}

void DesktopUi::SetProgressErrorTop(int index) {
  if (!progress_) return;
  auto* list = progress_->controls().As<QListWidget>(platform::progress::kErrorList);
  // An empty list must stop here, as count() - 1 would be -1. Past the end the last entry is used:
  // index 12 in a list of 5 scrolls to entry 4.
  if (list == nullptr || index < 0 || list->count() == 0) return;
  list->scrollToItem(list->item(std::min(index, list->count() - 1)),
                     QAbstractItemView::PositionAtTop);
}

}  // namespace talvoret::ui
