// SPDX-License-Identifier: GPL-3.0-or-later
// The main window holds every control of its design under its id, with its
// texts, and quits on its close box and on "&Quitter".

#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

namespace talvoret::ui {
namespace {

// Builds the main window with no application behind it and compares its controls with a table of
// id, Qt class and initial text, then checks both ways of asking to quit. Controls with an id are
// found through ControlName; the captions are looked up by their text.
TEST(MainWindow, HasEveryControlWithItsText) {
  MainWindow window;
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Talvoret Windows 1.1.2"));
  struct Expected {
    int id;
    const char* kind;
    const char* text;
  };
  const Expected controls[] = {
      {102, "QComboBox", ""},
      {105, "QListWidget", ""},
      {141, "QComboBox", ""},
      {107, "QLabel", "1234567"},
      {108, "QLabel", "1:23:45"},
      {150, "QLabel", "12/34/56"},
      {104, "QPlainTextEdit", ""},
      {106, "QPushButton", "&Recevoir"},
      {103, "QPushButton", "&Descriptif"},
      {100, "QPushButton", "&Ajouter"},
      {120, "QLabel", "1234567"},
      {121, "QLabel", "1:23:45"},
      {109, "QListWidget", ""},
      {110, "QPushButton", "Recevoir la &liste"},
      {111, "QPushButton", "&Vider la liste"},
      {113, "QPushButton", "&Sauvegarder"},
      {114, "QPushButton", "&Mettre à jour..."},
      {140, "QPushButton", "Com&pléter le dossier"},
      {101, "QPushButton", "&Connexion"},
      {151, "QPushButton", "S&ervice..."},
      {115, "QPushButton", "M&odem..."},
      {116, "QPushButton", "&Préférences..."},
      {122, "QPushButton", "&Quitter"},
  };
  for (const Expected& c : controls) {
    SCOPED_TRACE(c.id);
    QWidget* widget = window.findChild<QWidget*>(ControlName(c.id));
    // ASSERT leaves the test here, since the lines below dereference the widget.
    ASSERT_NE(widget, nullptr);
    // metaObject() names the widget's own class, so a QLabel standing in for a QPushButton fails
    // even when its text is right.
    EXPECT_STREQ(widget->metaObject()->className(), c.kind);
    EXPECT_EQ(window.controls().GetText(c.id), c.text);
    EXPECT_FALSE(widget->accessibleName().isEmpty());
  }
  auto* description = window.controls().As<QPlainTextEdit>(104);
  EXPECT_TRUE(description->isReadOnly());
  // QAbstractButton has no isDefault(), so the property is read by name; a widget without it
  // yields false and fails.
  EXPECT_TRUE(window.controls().As<QAbstractButton>(106)->property("default").toBool());

  QStringList labels;
  for (const QLabel* label : window.findChildren<QLabel*>()) labels << label->text();
  for (const char* label :
       {"Fichiers disponibles:", "Description du fichier sélectionné:", "Taille:", "octets",
        "Temps de transfert:", "Mise à jour:", "Votre liste:", "environ", "Banque:"}) {
    EXPECT_TRUE(labels.contains(QString::fromUtf8(label))) << label;
  }
  // Two captions share this text, and contains() above would be satisfied with one.
  EXPECT_EQ(labels.count(QStringLiteral("octets")), 2);
  // The accessible name is the caption's text without its colon.
  EXPECT_EQ(description->accessibleName(), QStringLiteral("Description du fichier sélectionné"));
}

TEST(MainWindow, CloseBoxAndQuitButtonBothQuit) {
  MainWindow window;
  int quits = 0;
  // The callback merely counts, so nothing here closes the window on a request to quit.
  window.onQuit = [&] { ++quits; };
  window.show();
  window.controls().As<QAbstractButton>(122)->click();
  window.close();
  // One request comes from the button and one from close(). An accepted close event would have
  // hidden the window, so the next check shows that it was refused.
  EXPECT_EQ(quits, 2);
  EXPECT_TRUE(window.isVisible()) << "the owner of the window destroys it";
}

}  // namespace
}  // namespace talvoret::ui
