// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/about_box.h"

namespace talvoret::ui {

using namespace app::mainwindow;

// Lays out the main window from fixed rectangles and sends its closing requests through one
// callback. The constructor builds framed groups for the catalogue, the selected entry, the
// download list, the bank and the connection, and registers the controls that other code reaches
// under their ids. A click on "&Quitter" and the close box both end in onQuit, and the window
// never hides itself here, so whoever sets onQuit decides whether the program ends. entries()
// finds the catalogue list again by the id given in the constructor.
MainWindow::MainWindow() : DialogWindow(nullptr, QString::fromUtf8(kProgramCaption), {356, 231}) {
  // A caption and a system menu, no minimise box.
  UseFixedSizeFrame(this, Qt::Window);
  setModal(false);
  const Qt::Alignment right = Qt::AlignRight;
  const QString files = QStringLiteral("Fichiers disponibles:");
  const QString description = QStringLiteral("Description du fichier sélectionné:");
  const QString list = QStringLiteral("Votre liste:");

  // The catalogue: path, entries, sort order.
  AddFrame({4, 2, 176, 180});
  AddLabel(files, {8, 4, 120, 9});
  AddDropDownList(kPathBox, {8, 14, 168, 12}, QStringLiteral("Dossier"));
  QListWidget* entries = AddListBox(kFileList, {8, 28, 168, 134}, files);
  // Lets the view measure one entry and reuse its size for the rest, which speeds up long folders.
  // It holds as long as the entries are drawn at one height (kEntryHeight).
  entries->setUniformItemSizes(true);
  AddDropDownList(kSortBox, {8, 165, 90, 12}, QStringLiteral("Tri"));

  // The selected entry.
  AddFrame({184, 2, 168, 112});
  AddLabel(description, {188, 4, 160, 9});
  AddMultiLineEdit(kDescription, {188, 14, 160, 48}, true, description);
  AddLabel(QStringLiteral("Taille:"), {188, 65, 70, 9});
  AddStatic(kSizeText, QStringLiteral("1234567"), {258, 65, 44, 9}, right, QStringLiteral("Taille:"));
  AddLabel(QStringLiteral("octets"), {306, 65, 40, 9});
  AddLabel(QStringLiteral("Temps de transfert:"), {188, 75, 70, 9});
  AddStatic(kTimeText, QStringLiteral("1:23:45"), {258, 75, 44, 9}, right,
            QStringLiteral("Temps de transfert:"));
  AddLabel(QStringLiteral("Mise à jour:"), {188, 85, 70, 9});
  AddStatic(kDateText, QStringLiteral("12/34/56"), {258, 85, 44, 9}, right,
            QStringLiteral("Mise à jour:"));
  // The final true makes this the default button, the one Enter presses.
  AddButton(kReceive, QStringLiteral("&Recevoir"), {188, 97, 52, 14}, true);
  AddButton(kDescribe, QStringLiteral("&Descriptif"), {242, 97, 52, 14});
  AddButton(kAdd, QStringLiteral("&Ajouter"), {296, 97, 52, 14});

  // The download list.
  AddFrame({184, 117, 168, 65});
  AddLabel(list, {188, 120, 48, 9});
  AddStatic(kTotalSize, QStringLiteral("1234567"), {236, 120, 32, 9}, right,
            QStringLiteral("Votre liste: octets"));
  AddLabel(QStringLiteral("octets"), {270, 120, 24, 9});
  AddLabel(QStringLiteral("environ"), {294, 120, 26, 9});
  AddStatic(kTotalTime, QStringLiteral("1:23:45"), {318, 120, 30, 9}, right,
            QStringLiteral("environ"));
  AddListBox(kDownloadList, {188, 131, 98, 48}, list);
  AddButton(kReceiveList, QStringLiteral("Recevoir la &liste"), {288, 131, 60, 14});
  AddButton(kClearList, QStringLiteral("&Vider la liste"), {288, 147, 60, 14});

  // The bank.
  AddFrame({4, 185, 348, 20});
  AddLabel(QStringLiteral("Banque:"), {8, 190, 30, 9});
  AddButton(kSaveBank, QStringLiteral("&Sauvegarder"), {40, 188, 70, 14});
  AddButton(kUpdateBank, QStringLiteral("&Mettre à jour..."), {112, 188, 80, 14});
  AddButton(kCompleteFolder, QStringLiteral("Com&pléter le dossier"), {194, 188, 96, 14});

  // Connection and settings; "&Quitter" apart.
  AddFrame({4, 208, 348, 20});
  AddButton(kConnect, QStringLiteral("&Connexion"), {8, 211, 56, 14});
  AddButton(kService, QStringLiteral("S&ervice..."), {66, 211, 56, 14});
  AddButton(kModem, QStringLiteral("M&odem..."), {124, 211, 56, 14});
  AddButton(kPreferences, QStringLiteral("&Préférences..."), {182, 211, 60, 14});
  QPushButton* quit = AddButton(kQuit, QStringLiteral("&Quitter"), {292, 211, 56, 14});
  // onQuit is read at the click, not here, so it may be set after construction. The test matters
  // because calling an empty std::function throws.
  QObject::connect(quit, &QPushButton::clicked, this, [this] {
    if (onQuit) onQuit();
  });
  // Starts the keyboard on the catalogue list rather than on the path box created before it.
  entries->setFocus();
}

QListWidget* MainWindow::entries() const { return controls().As<QListWidget>(kFileList); }

// Ignoring the event keeps the window open, so onQuit can still refuse, as it does during a long
// command. With no onQuit set, the close box does nothing.
void MainWindow::closeEvent(QCloseEvent* event) {
  // The window goes away through onQuit, which ends the message loop.
  event->ignore();
  if (onQuit) onQuit();
}

// Left empty on purpose: QDialog's own reject would hide the window without asking onQuit.
void MainWindow::reject() {}

}  // namespace talvoret::ui
