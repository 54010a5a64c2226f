// SPDX-License-Identifier: GPL-3.0-or-later
#include "installer/installer_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace talvoret::installer {

using install::kCancelButton;
using install::kDestinationEdit;
using install::kOkButton;
using install::kOriginEdit;
using install::kProgressText;

namespace {

// While the files are copied, the progress text is drawn, but nothing the
// user does is taken: the installation runs to its end. The summary box is
// the window's own.
install::InstallerContext ForWindow(install::InstallerContext context,
                                    platform::UserInteraction& messages) {
  auto next = std::move(context.showProgress);
  context.showProgress = [next] {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (next) next();
  };
  context.ui = &messages;
  return context;
}

}  // namespace

InstallerWindow::InstallerWindow(install::InstallerContext context, const ui::Icons& icons)
    : ui::DialogWindow(nullptr, QString::fromUtf8(install::kInstallerCaption.data()), {225, 105}),
      messages_(icons),
      dialog_(ForWindow(std::move(context), messages_)) {
  setWindowIcon(icons.application());
  messages_.SetMainWindow(this);
  const QString origin = QString::fromUtf8(install::kOriginLabel.data());
  const QString destination = QString::fromUtf8(install::kDestinationLabel.data());
  AddLabel(origin, {8, 10, 44, 8});
  AddEdit(kOriginEdit, {54, 8, 163, 12}, origin);
  AddLabel(destination, {8, 28, 44, 8});
  AddEdit(kDestinationEdit, {54, 26, 163, 12}, destination);
  // Two lines: a file's path and its fate, or the summary.
  AddStatic(kProgressText, QString(), {8, 46, 208, 20}, Qt::AlignLeft | Qt::AlignTop,
            QStringLiteral("Progression"))
      ->setWordWrap(true);
  QPushButton* ok = AddButton(kOkButton, QStringLiteral("&OK"), {54, 82, 50, 14}, true);
  QPushButton* cancel = AddButton(kCancelButton, QStringLiteral("&Annuler"), {121, 82, 50, 14});
  connect(ok, &QPushButton::clicked, this, &InstallerWindow::Install);
  connect(cancel, &QPushButton::clicked, this, &InstallerWindow::reject);
  dialog_.OnInit(controls());
  controls().As<QLineEdit>(kOriginEdit)->setFocus();
}

void InstallerWindow::Install() {
  if (installing_) return;
  installing_ = true;
  for (int id : {kOriginEdit, kDestinationEdit, kOkButton, kCancelButton}) {
    controls().SetEnabled(id, false);
  }
  done(dialog_.OnOk(controls()));
}

void InstallerWindow::reject() {
  // Escape and Annuler end the dialog with nothing installed, but never
  // in the middle of an installation.
  if (installing_) return;
  done(dialog_.OnCancel());
}

void InstallerWindow::closeEvent(QCloseEvent* event) {
  if (installing_) {
    event->ignore();
    return;
  }
  event->accept();
  done(dialog_.OnCancel());
}

}  // namespace talvoret::installer
