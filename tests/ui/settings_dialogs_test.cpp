// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialogs on real widgets: built from their templates (sizes in
// dialog units, centred, every control under its id, mnemonics, Tab order),
// the masked password, capitals as typed, Escape and the close box, owners,
// and the refused rate.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <memory>

#include "config/config_fixture.h"
#include "dialogs/choice_dialog.h"
#include "dialogs/dialog_fixture.h"
#include "dialogs/directory_dialog.h"
#include "dialogs/minitel_dialog.h"
#include "dialogs/modem_dialog.h"
#include "dialogs/modem_editor_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/service_editor_dialog.h"
#include "dialogs/settings_dialogs.h"
#include "ui/dialog_driver.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/procedure_dialog.h"

namespace talvoret::ui {
namespace {

using dialogs::ControlKind;
using testing::ControlOf;

// Runs the dialog procedures through ProcedureDialogHost on real widgets and plays the user with
// scripted steps. A test pushes lambdas into steps_.steps and calls RunModal, which blocks; each
// lambda runs in turn on the next dialog that opens, and has to end it for RunModal to return. The
// tests then compare the returned result and the records the procedure edited. Records, settings
// and lists live in the fixture, so a procedure built in a test can write to them until the test
// ends.
class SettingsDialogsWidgetTest : public ::testing::Test {
 protected:
  SettingsDialogsWidgetTest() : ui_(icons_), host_(ui_), steps_(host_) {
    world_.AddModems({"Hayes", "Olitec"});
    world_.AddServices({"MIRVO", "AUTRE"});
    service_.name = "MIRVO";  // a record the editor may end with
  }

  // One of each procedure, in dialog order 8, 9, 2, 3, 7, 6, 11.
  std::vector<std::unique_ptr<dialogs::DialogProcedure>> AllProcedures() {
    std::vector<std::unique_ptr<dialogs::DialogProcedure>> all;
    all.push_back(std::make_unique<dialogs::StdDlgProc>());
    all.push_back(std::make_unique<dialogs::MinDlgProc>(world_.settings, world_.Ports()));
    all.push_back(std::make_unique<dialogs::ModDlgProc>(world_.settings, world_.modems,
                                                        modemEditor_, world_.Ports(), index_));
    all.push_back(std::make_unique<dialogs::CnfDlgProc>(modem_));
    all.push_back(
        std::make_unique<dialogs::RepDlgProc>(world_.settings, world_.services, serviceEditor_));
    all.push_back(std::make_unique<dialogs::SrvDlgProc>(service_));
    all.push_back(std::make_unique<dialogs::PrefDlgProc>(world_.settings, ui_, nullptr));
    return all;
  }

  // The order of these four is needed: each is constructed from the one before it, and members are
  // initialised in the order of their declaration.
  Icons icons_;
  DesktopUi ui_;
  ProcedureDialogHost host_;
  testing::DialogSteps steps_;
  testing::DialogWorld world_;
  testing::ScriptedModemEditor modemEditor_;
  testing::ScriptedServiceEditor serviceEditor_;
  config::ModemRecord modem_;
  config::ServiceRecord service_;
  // Starts at -1, no modem; the modem settings receive it at construction.
  int index_ = -1;
};

// Button and DefaultButton share a class, as do DropDownList and DropDownCombo;
// CheckBuiltFromTemplate tells the pairs apart by isDefault() and isEditable().
const char* ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
      return "QLabel";
    case ControlKind::Frame:
      return "QGroupBox";
    case ControlKind::Button:
    case ControlKind::DefaultButton:
      return "QPushButton";
    case ControlKind::CheckBox:
      return "QCheckBox";
    case ControlKind::RadioButton:
      return "QRadioButton";
    case ControlKind::Edit:
      return "QLineEdit";
    case ControlKind::ListBox:
      return "QListWidget";
    case ControlKind::DropDownList:
    case ControlKind::DropDownCombo:
      return "QComboBox";
  }
  // Reached by a value outside the enumeration; the empty name matches no Qt class, so the
  // comparison fails.
  return "";
}

// Labels and frames are left out of the Tab order that CheckBuiltFromTemplate expects.
bool Focusable(ControlKind kind) {
  return kind != ControlKind::Label && kind != ControlKind::Frame;
}

// The widget showing a text without id: a label or a group title.
QWidget* ShowingText(QWidget& dialog, const QString& text) {
  // Labels are searched before groups and the first match wins, so a label hides a group of the
  // same text. The comparison includes any "&" of a mnemonic.
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    if (label->text() == text) return label;
  }
  for (QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
    if (group->title() == text) return group;
  }
  return nullptr;
}

// Compares an open dialog with the template it came from, control by control, then its Tab order.
// An ASSERT that fails returns from this function alone, so the calling step still rejects the
// dialog and RunModal can return.
void CheckBuiltFromTemplate(ProcedureDialog& dialog, const dialogs::DialogTemplate& t) {
  SCOPED_TRACE(t.number);
  EXPECT_EQ(dialog.windowTitle().toStdString(), t.caption);
  EXPECT_EQ(dialog.size(), dialog.units().Size(t.width, t.height));
  const QRect screen = dialog.screen()->geometry();
  EXPECT_LE(std::abs(dialog.frameGeometry().center().x() - screen.center().x()), 2);
  EXPECT_LE(std::abs(dialog.frameGeometry().center().y() - screen.center().y()), 2);

  std::vector<QWidget*> tabOrder;
  for (const dialogs::ControlTemplate& c : t.controls) {
    // The length is passed along with the pointer, so the text need not end in a null character.
    const QString text = QString::fromUtf8(c.text.data(), c.text.size());
    SCOPED_TRACE(text.toStdString());
    // Frames without a title carry nothing to find them by.
    if (c.id == dialogs::kNoId && text.isEmpty()) continue;
    QWidget* widget =
        c.id != dialogs::kNoId ? dialog.controls().Widget(c.id) : ShowingText(dialog, text);
    ASSERT_NE(widget, nullptr) << c.id;
    EXPECT_STREQ(widget->metaObject()->className(), ClassOf(c.kind));
    // geometry() is relative to the parent widget, so this holds for controls placed directly in
    // the dialog's coordinates.
    EXPECT_EQ(widget->geometry(), dialog.Pixels({c.rect.x, c.rect.y, c.rect.width, c.rect.height}));
    // Check boxes and radio buttons are QAbstractButtons too, so their texts are compared here
    // along with those of push buttons.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(button->text(), text);
    }
    if (auto* push = qobject_cast<QPushButton*>(widget)) {
      EXPECT_EQ(push->isDefault(), c.kind == ControlKind::DefaultButton);
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      EXPECT_EQ(combo->isEditable(), c.kind == ControlKind::DropDownCombo);
    }
    // The buddy is the control that receives the focus when the label's mnemonic is pressed; only
    // a QLabel can have one.
    if (c.buddy != dialogs::kNoId) {
      auto* label = qobject_cast<QLabel*>(widget);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->buddy(), dialog.controls().Widget(c.buddy));
    }
    if (Focusable(c.kind)) tabOrder.push_back(widget);
  }
  // Tab walks the controls in the template's order.
  ASSERT_FALSE(tabOrder.empty());
  EXPECT_EQ(dialog.focusWidget(), tabOrder.front());
  // The focus chain is a ring that also holds widgets Tab does not stop at, such as labels, frames
  // and the dialog itself. The walk keeps those found in tabOrder and stops on returning to the
  // first: a ring A, frame, B, dialog gives A, B.
  std::vector<QWidget*> walked{tabOrder.front()};
  for (QWidget* w = tabOrder.front()->nextInFocusChain(); w != tabOrder.front();
       w = w->nextInFocusChain()) {
    if (std::find(tabOrder.begin(), tabOrder.end(), w) != tabOrder.end()) walked.push_back(w);
  }
  // Comparing whole vectors checks the order and also that no control is absent from the ring.
  EXPECT_EQ(walked, tabOrder);
}

TEST_F(SettingsDialogsWidgetTest, EveryDialogIsBuiltFromItsTemplate) {
  auto all = AllProcedures();
  for (auto& procedure : all) {
    // Capturing the procedure by reference is sound because the step runs inside the RunModal call
    // of the same turn.
    steps_.steps.push_back([&procedure](ProcedureDialog& dialog) {
      CheckBuiltFromTemplate(dialog, procedure->Template());
      dialog.reject();
    });
    const int result = host_.RunModal(*procedure);
    // Dialog 8 reports 2 when cancelled; the other six report -1.
    EXPECT_EQ(result, procedure->Template().number == 8 ? 2 : -1);
  }
  EXPECT_EQ(steps_.opened.size(), 7u);
}

// Escape sends Cancel; the close box gives the procedure's close result.
TEST_F(SettingsDialogsWidgetTest, EscapeAndCloseBox) {
  struct Row {
    bool escape;
    int result8, result9;
  };
  // Both rows expect the same results: for these two dialogs the close box amounts to Escape, 2
  // from dialog 8 and -1 from dialog 9.
  for (Row row : {Row{true, 2, -1}, Row{false, 2, -1}}) {
    // One action serves two dialogs, so it is pushed again before each RunModal: a step is used up
    // by the dialog it runs on.
    auto act = [row](ProcedureDialog& dialog) {
      if (row.escape) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
      } else {
        dialog.close();
      }
    };
    dialogs::StdDlgProc choice;
    steps_.steps.push_back(act);
    EXPECT_EQ(host_.RunModal(choice), row.result8);
    dialogs::MinDlgProc minitel(world_.settings, world_.Ports());
    steps_.steps.push_back(act);
    EXPECT_EQ(host_.RunModal(minitel), row.result9);
  }
}

TEST_F(SettingsDialogsWidgetTest, EnterPressesTheDefaultButton) {
  dialogs::StdDlgProc choice;
  // The key goes to the dialog and not to a button, so it is the dialog that must find its default
  // button; the result shows that this is the Minitel one.
  steps_.steps.push_back([](ProcedureDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
  EXPECT_EQ(host_.RunModal(choice), dialogs::choice::kMinitel);
}

TEST_F(SettingsDialogsWidgetTest, MnemonicOfALabelFocusesItsControl) {
  dialogs::ModDlgProc procedure(world_.settings, world_.modems, modemEditor_, world_.Ports(),
                                index_);
  steps_.steps.push_back([](ProcedureDialog& dialog) {
    // Shortcuts work in the active window, and QApplication::focusWidget() is null when no window
    // of the program is active.
    QApplication::setActiveWindow(&dialog);
    QTest::keyClick(&dialog, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog.controls().Widget(dialogs::modem::kPorts));
    dialog.reject();
  });
  host_.RunModal(procedure);
}

// The stored password never reaches the widget; the field is masked, and
// what is typed there is the new password.
TEST_F(SettingsDialogsWidgetTest, PasswordFieldIsMasked) {
  service_.password = "s3cret";
  // The order matters, as both turns share service_: first OK on the untouched mask must leave
  // "s3cret" alone, then the retyped field must replace it.
  for (bool retype : {false, true}) {
    dialogs::SrvDlgProc procedure(service_);
    steps_.steps.push_back([retype](ProcedureDialog& dialog) {
      auto* field = ControlOf<QLineEdit>(dialog, dialogs::service_editor::kPassword);
      EXPECT_EQ(field->echoMode(), QLineEdit::Password);
      EXPECT_NE(field->text(), QStringLiteral("s3cret"));
      if (retype) {
        field->setFocus();
        // With the whole mask selected, the first key typed replaces it.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("neuf"));
      }
      ControlOf<QPushButton>(dialog, dialogs::kIdOk)->click();
    });
    EXPECT_EQ(host_.RunModal(procedure), 0);
    EXPECT_EQ(service_.password, retype ? "neuf" : "s3cret");
  }
}

// Clicked into and typed at the end, the mask gives way to what was typed.
TEST_F(SettingsDialogsWidgetTest, TypingAfterTheMaskReplacesIt) {
  service_.password = "s3cret";
  dialogs::SrvDlgProc procedure(service_);
  steps_.steps.push_back([](ProcedureDialog& dialog) {
    auto* field = ControlOf<QLineEdit>(dialog, dialogs::service_editor::kPassword);
    field->setFocus();
    field->deselect();
    // The cursor ends up behind the mask with nothing selected. A plain line edit would append
    // there, giving the mask followed by "abc".
    field->end(false);
    QTest::keyClicks(field, QStringLiteral("abc"));
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    ControlOf<QPushButton>(dialog, dialogs::kIdOk)->click();
  });
  EXPECT_EQ(host_.RunModal(procedure), 0);
  EXPECT_EQ(service_.password, "abc");
}

TEST_F(SettingsDialogsWidgetTest, InitialisationStringsTakeCapitalsAsTyped) {
  modem_.name = "Olitec";
  dialogs::CnfDlgProc procedure(modem_);
  steps_.steps.push_back([](ProcedureDialog& dialog) {
    using namespace dialogs::modem_editor;
    for (int id : {kInitMinitel, kInitDirect}) {
      auto* field = ControlOf<QLineEdit>(dialog, id);
      field->clear();
      QTest::keyClicks(field, QStringLiteral("at&f"));
      // The letter travels in the event's text alone, with no key code for it, so the capital has
      // to be made from the text. É is also outside ASCII.
      QKeyEvent accented(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("é"));
      QApplication::sendEvent(field, &accented);
      // Two characters, a caret and an m, not a control key; the letter becomes a capital like the
      // rest.
      QTest::keyClicks(field, QStringLiteral("^m"));
      EXPECT_EQ(field->text(), QStringLiteral("AT&FÉ^M")) << id;
    }
    auto* name = ControlOf<QLineEdit>(dialog, kName);
    // The name is the counter-example: its small x stays small. It lands behind "Olitec", so the
    // cursor starts at the end of the text.
    QTest::keyClicks(name, QStringLiteral(" x"));
    EXPECT_EQ(name->text(), QStringLiteral("Olitec x"));
    ControlOf<QPushButton>(dialog, dialogs::kIdOk)->click();
  });
  EXPECT_EQ(host_.RunModal(procedure), 0);
  EXPECT_EQ(modem_.initMinitel, "AT&FÉ^M");
  EXPECT_EQ(modem_.name, "Olitec x");
}

TEST_F(SettingsDialogsWidgetTest, UncheckingGreysTheStringAtOnce) {
  dialogs::CnfDlgProc procedure(modem_);
  steps_.steps.push_back([](ProcedureDialog& dialog) {
    using namespace dialogs::modem_editor;
    // click() toggles, so the box must start checked for a default record; the 0 found after OK
    // confirms that it was turned off.
    ControlOf<QCheckBox>(dialog, kMinitelCompatible)->click();
    EXPECT_FALSE(dialog.controls().Widget(kInitMinitel)->isEnabled());
    EXPECT_FALSE(dialog.controls().Widget(kInitMinitelLabel)->isEnabled());
    ControlOf<QCheckBox>(dialog, kDirectAccess)->click();
    for (int id : {kInitDirect, kSpeed, kInitDirectLabel, kSpeedLabel}) {
      EXPECT_FALSE(dialog.controls().Widget(id)->isEnabled()) << id;
    }
    ControlOf<QPushButton>(dialog, dialogs::kIdOk)->click();
  });
  EXPECT_EQ(host_.RunModal(procedure), 0);
  EXPECT_EQ(modem_.minitelCompatible, 0);
  // Greying a string does not empty it: it is still in the record after OK.
  EXPECT_EQ(modem_.initMinitel, "ATZ^M");
}

// "&Nouveau..." opens the modem editor over the modem settings, which wait
// greyed for it and take nothing meanwhile; then the new modem is listed.
TEST_F(SettingsDialogsWidgetTest, ListDialogWaitsForItsEditor) {
  dialogs::SettingsDialogs settingsDialogs(host_, ui_);
  settingsDialogs.Attach({world_.settings, world_.modems, world_.services, world_.Ports(), {}, {}});
  ProcedureDialog* modemSettings = nullptr;
  // This step is suspended inside the click on "&Nouveau...": the editor opens, the second step
  // runs to its end, and only then do the checks after the click take place.
  steps_.steps.push_back([&](ProcedureDialog& dialog) {
    modemSettings = &dialog;
    ControlOf<QPushButton>(dialog, dialogs::modem::kNew)->click();
    EXPECT_TRUE(dialog.isEnabled());
    EXPECT_TRUE(dialog.controls().Widget(dialogs::modem::kPulse)->isEnabled());
    auto* list = ControlOf<QListWidget>(dialog, dialogs::modem::kModems);
    // Three rows are the two modems of the fixture and the one just made; the new one is the
    // current row, at 0.
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 0);
    ControlOf<QPushButton>(dialog, dialogs::kIdOk)->click();
  });
  steps_.steps.push_back([&](ProcedureDialog& editor) {
    ASSERT_NE(modemSettings, nullptr);
    EXPECT_FALSE(modemSettings->isEnabled());
    // Escape or OK reaching it now would end it under its editor.
    modemSettings->reject();
    // click() does nothing on a disabled button, and a button is disabled along with its window.
    // reject() has no such guard in Qt, so the dialog itself must ignore it.
    ControlOf<QPushButton>(*modemSettings, dialogs::kIdOk)->click();
    EXPECT_FALSE(modemSettings->ended());
    ControlOf<QLineEdit>(editor, dialogs::modem_editor::kName)->setText(QStringLiteral("Archtek"));
    ControlOf<QPushButton>(editor, dialogs::kIdOk)->click();
  });
  int index = -1;
  EXPECT_EQ(settingsDialogs.ModemSettings(index), 0);
  // The recorded names prove the nesting: dialog 2 opened first, dialog 3 over it, and nothing
  // else.
  EXPECT_EQ(steps_.opened, (std::vector<std::string>{"dialog-2", "dialog-3"}));
  EXPECT_EQ(world_.settings.Modem, "Archtek");
  EXPECT_EQ(index, 0);
}

// Without owner the dialog is no window's child and blocks none, but it holds
// the command: the main window waits greyed. The preferences belong to it
// and block it.
TEST_F(SettingsDialogsWidgetTest, OwnersAndModality) {
  MainWindow main;
  main.show();
  ui_.SetMainWindow(&main);
  dialogs::RepDlgProc directory(world_.settings, world_.services, serviceEditor_);
  steps_.steps.push_back([&main](ProcedureDialog& dialog) {
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    EXPECT_EQ(dialog.windowModality(), Qt::NonModal);
    // No modal window exists, so the main window is held back by being disabled, which the next
    // line checks.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(main.isEnabled());
    dialog.reject();
  });
  host_.RunModal(directory);
  EXPECT_TRUE(main.isEnabled());
  dialogs::PrefDlgProc preferences(world_.settings, ui_, nullptr);
  steps_.steps.push_back([&main](ProcedureDialog& dialog) {
    EXPECT_EQ(dialog.parentWidget(), &main);
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    dialog.reject();
  });
  host_.RunModal(preferences);
  // main is local and ui_ belongs to the fixture, which lives longer, so the pointer is cleared
  // before the window goes.
  ui_.SetMainWindow(nullptr);
}

// A rate of 0 is refused with a message; the dialog stays until a rate
// above 0 is given.
TEST_F(SettingsDialogsWidgetTest, RateOfZeroKeepsThePreferencesOpen) {
  // Must exist before the dialog runs: the refusal opens a message box inside the click on OK, and
  // with nobody to close it the test would hang there.
  testing::MessageBoxCloser boxes;
  dialogs::PrefDlgProc procedure(world_.settings, ui_, [](std::string&) {});
  steps_.steps.push_back([](ProcedureDialog& dialog) {
    auto* rate = ControlOf<QComboBox>(dialog, dialogs::preferences::kDebit);
    EXPECT_EQ(rate->currentText(), QStringLiteral("100 cps (Minitel)"));
    rate->setEditText(QStringLiteral("0"));
    // The click returns once the message is closed, so the checks below see the dialog after the
    // refusal.
    ControlOf<QPushButton>(dialog, dialogs::kIdOk)->click();
    EXPECT_FALSE(dialog.ended());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), rate) << "the refused rate has the focus";
    rate->setEditText(QStringLiteral("150"));
    ControlOf<QPushButton>(dialog, dialogs::kIdOk)->click();
  });
  EXPECT_EQ(host_.RunModal(procedure), 0);
  // One message in all: the first OK raised it, and the second, with 150, raised none.
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{std::string(dialogs::kBadRate)}));
  EXPECT_EQ(world_.settings.Debit, 150);
}

// A rate that matches no entry of box 201 is shown as the number itself when
// the dialog opens again, and OK takes it as it is.
TEST_F(SettingsDialogsWidgetTest, ARateOfNoEntryIsShownAgainAsItsNumber) {
  testing::MessageBoxCloser boxes;
  // One rate is close to the 100 of the Minitel entry and one is far above it; neither may be
  // moved to a listed value.
  for (const int32_t rate : {120, 2400}) {
    SCOPED_TRACE(rate);
    world_.settings.Debit = rate;
    dialogs::PrefDlgProc procedure(world_.settings, ui_, [](std::string&) {});
    steps_.steps.push_back([rate](ProcedureDialog& dialog) {
      auto* box = ControlOf<QComboBox>(dialog, dialogs::preferences::kDebit);
      EXPECT_EQ(box->currentText(), QString::number(rate));
      QTest::mouseClick(ControlOf<QPushButton>(dialog, dialogs::kIdOk), Qt::LeftButton);
    });
    EXPECT_EQ(host_.RunModal(procedure), 0);
    EXPECT_EQ(world_.settings.Debit, rate);
  }
  EXPECT_TRUE(boxes.texts.empty());
}

// A service without a name is refused in dialog 6, the name to type.
TEST_F(SettingsDialogsWidgetTest, AServiceWithoutANameIsRefused) {
  testing::MessageBoxCloser boxes;
  service_.name = "MIRVO";
  service_.keyword = "K";
  // Unlike the other tests of this dialog, the procedure is given the user interface, since a
  // refusal has a message to show.
  dialogs::SrvDlgProc procedure(service_, &ui_);
  steps_.steps.push_back([](ProcedureDialog& dialog) {
    auto* name = ControlOf<QLineEdit>(dialog, dialogs::service_editor::kName);
    name->setFocus();
    name->selectAll();
    // Delete with everything selected empties the field, as a user would do it.
    QTest::keyClick(name, Qt::Key_Delete);
    QTest::mouseClick(ControlOf<QPushButton>(dialog, dialogs::kIdOk), Qt::LeftButton);
    EXPECT_FALSE(dialog.ended());
    EXPECT_EQ(dialog.focusWidget(), name);
    // Typing goes on in the same dialog, which shows that it can still be used after the refusal.
    QTest::keyClicks(name, QStringLiteral("NOUVEAU"));
    QTest::mouseClick(ControlOf<QPushButton>(dialog, dialogs::kIdOk), Qt::LeftButton);
  });
  EXPECT_EQ(host_.RunModal(procedure), 0);
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{std::string(dialogs::service_editor::kEmptyServiceName)}));
  EXPECT_EQ(service_.name, "NOUVEAU");
}

}  // namespace
}  // namespace talvoret::ui
