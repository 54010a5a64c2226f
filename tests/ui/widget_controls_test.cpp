// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog-controls interface over real widgets: ids, names, texts, lists
// and the notifications that only the user's actions send.

#include "ui/widget_controls.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <vector>

#include "ui/dialog_window.h"

namespace talvoret::ui {
namespace {

// Drives a small dialog through its id-based controls interface and checks the real widgets behind
// it. Sample builds a list, a drop-down list, a button and a static text, keeps a pointer to each,
// and appends each command it is told of to notes. Tests change controls by id, then read the
// widgets, or act on the widgets as a user would, then read notes. Because the callback captures
// the dialog's address, a Sample stays where it was built.
class Sample final : public DialogWindow {
 public:
  Sample() : DialogWindow(nullptr, QStringLiteral("Exemple"), {200, 120}) {
    AddLabel(QStringLiteral("Votre liste:"), {4, 4, 60, 9});
    list = AddListBox(109, {4, 14, 100, 60}, QStringLiteral("Votre liste:"));
    combo = AddDropDownList(141, {110, 14, 80, 12}, QStringLiteral("Tri"));
    button = AddButton(101, QStringLiteral("&Connexion"), {110, 40, 60, 14});
    size = AddStatic(107, QStringLiteral("1234567"), {110, 60, 40, 9}, Qt::AlignRight,
                     QStringLiteral("Taille:"));
    controls().onCommand = [this](int id, platform::Notification n) { notes.emplace_back(id, n); };
  }
  QListWidget* list;
  QComboBox* combo;
  QPushButton* button;
  QLabel* size;
  std::vector<std::pair<int, platform::Notification>> notes;
};

TEST(WidgetControls, EachWidgetCarriesItsIdAndItsLabel) {
  Sample dialog;
  for (int id : {109, 141, 101, 107}) {
    QWidget* found = dialog.findChild<QWidget*>(ControlName(id));
    ASSERT_NE(found, nullptr) << id;
    EXPECT_EQ(found, dialog.controls().Widget(id));
  }
  // The accessible name is the label without its final colon or its mnemonic mark; a doubled
  // ampersand stands for a real one and becomes single.
  EXPECT_EQ(dialog.list->accessibleName(), QStringLiteral("Votre liste"));
  EXPECT_EQ(dialog.button->accessibleName(), QStringLiteral("Connexion"));
  EXPECT_EQ(dialog.size->accessibleName(), QStringLiteral("Taille"));
  EXPECT_EQ(AccessibleLabel(QStringLiteral("Tom && Jerry:")), QStringLiteral("Tom & Jerry"));
}

TEST(WidgetControls, ListsAndTextsByIdWithoutNotifying) {
  Sample dialog;
  platform::DialogControls& c = dialog.controls();
  // The list box and the drop-down list must answer alike, although they are different widget
  // classes.
  for (int id : {109, 141}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(c.ListAdd(id, "b"), 0);
    EXPECT_EQ(c.ListAdd(id, "é"), 1);
    c.ListInsert(id, 0, "a");
    c.ListInsert(id, 99, "z");  // past the end: appended
    EXPECT_EQ(c.ListCount(id), 4);
    // The entries are now a, b, é, z, so index 2 is é; an index past the end reads as an empty
    // text instead of failing.
    EXPECT_EQ(c.ListText(id, 2), "é");
    EXPECT_EQ(c.ListText(id, 9), "");
    c.ListSelect(id, 1);
    EXPECT_EQ(c.ListSelection(id), 1);
    c.ListDelete(id, 0);
    EXPECT_EQ(c.ListText(id, 0), "b");
    // Selecting a row that does not exist clears the selection, which then reads -1.
    c.ListSelect(id, 7);
    EXPECT_EQ(c.ListSelection(id), -1);
    c.ListReset(id);
    EXPECT_EQ(c.ListCount(id), 0);
  }
  c.SetText(107, "42");
  EXPECT_EQ(c.GetText(107), "42");
  c.SetText(101, "Dé&connexion");
  EXPECT_EQ(dialog.button->text(), QStringLiteral("Dé&connexion"));
  EXPECT_TRUE(dialog.notes.empty()) << "changes made by the program notify nothing";

  dialog.button->click();
  // The loop above left the list empty, so row 0 has to exist before it can become current. This
  // addition leaves no note: the count below stays at two.
  c.ListAdd(109, "x");
  dialog.list->setCurrentRow(0);  // as a click does
  ASSERT_EQ(dialog.notes.size(), 2u);
  EXPECT_EQ(dialog.notes[0], std::make_pair(101, platform::Notification::Clicked));
  EXPECT_EQ(dialog.notes[1], std::make_pair(109, platform::Notification::SelectionChanged));
}

TEST(WidgetControls, DisablingTouchesOnlyAControlInTheOtherState) {
  Sample dialog;
  SetControlDisabled(dialog.controls(), 101, true);
  EXPECT_FALSE(dialog.button->isEnabled());
  SetControlDisabled(dialog.controls(), 101, true);
  EXPECT_FALSE(dialog.button->isEnabled());
  SetControlDisabled(dialog.controls(), 101, false);
  EXPECT_TRUE(dialog.button->isEnabled());
  SetControlDisabled(dialog.controls(), 999, true);  // no such control: nothing

  // The window greyed as a whole (a dialog waiting over it): a control the
  // program disables meanwhile stays disabled when the window comes back,
  // and one it enables comes back enabled.
  dialog.setEnabled(false);
  // The button already reads as disabled here because its window is. A test of isEnabled() alone
  // would take the request as done, and the button would come back enabled with the window.
  SetControlDisabled(dialog.controls(), 101, true);
  dialog.setEnabled(true);
  EXPECT_FALSE(dialog.button->isEnabled());
  dialog.setEnabled(false);
  // The reverse case: the button's own state must change now, though it still looks disabled until
  // its window is enabled.
  SetControlDisabled(dialog.controls(), 101, false);
  dialog.setEnabled(true);
  EXPECT_TRUE(dialog.button->isEnabled());
}

}  // namespace
}  // namespace talvoret::ui
