// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/connection_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

namespace talvoret::ui {

// Builds the window shown during a call and routes its button, Escape and close box to onCancel.
// The callback is tested at each use, so it may be unset or assigned after construction.
ConnectionWindow::ConnectionWindow(QWidget* owner)
    : DialogWindow(owner, QStringLiteral("Connexion en cours..."), {198, 115}) {
  UseFixedSizeFrame(this, Qt::Window);
  setModal(false);
  AddFrame({9, 6, 180, 56});
  QLabel* status = AddStatic(kConnectionStatus, QString(), {11, 8, 176, 52},
                             Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Connexion en cours"));
  status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  status->setWordWrap(true);
  QPushButton* cancel = AddButton(2, QStringLiteral("Annuler"), {74, 84, 50, 14}, true);
  QObject::connect(cancel, &QPushButton::clicked, this, [this] {
    if (onCancel) onCancel();
  });
}

void ConnectionWindow::closeEvent(QCloseEvent* event) {
  // An accepted close event would hide the window while the call is still being made.
  event->ignore();
  if (onCancel) onCancel();
}

void ConnectionWindow::reject() {
  // QDialog's own reject would hide the dialog, so it is not called.
  if (onCancel) onCancel();
}

}  // namespace talvoret::ui
