// SPDX-License-Identifier: GPL-3.0-or-later
// The connection and progress windows as the core drives them through the
// desktop's user interaction, and its message boxes.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <vector>

#include "platform/user_interaction.h"
#include "ui/about_box.h"
#include "ui/desktop_ui.h"
#include "ui/main_window.h"

namespace talvoret::ui {
namespace {

namespace ctl = platform::progress;

// Runs the desktop's user interaction against real windows and reads back what they show. The
// fixture shows a main window, hands it to the DesktopUi and counts cancel requests without
// closing anything, so a test can tell a request from the command that really closes a window.
// Message boxes block their caller, so they are inspected from a timer queued beforehand. The bar
// is read from the screen where the repainting itself is under test, and window flags and size
// hints are collected while the windows are up.
class Windows : public ::testing::Test {
 protected:
  Windows() {
    ui.SetMainWindow(&main);
    ui.onCancelConnection = [this] { ++connectCancels; };
    ui.onCancelTransfer = [this] { ++transferCancels; };
    main.show();
  }
  // Finds the cancel button by control id 2, which the connection and progress windows share. The
  // result is null when there is none, and callers click it unchecked.
  QAbstractButton* Cancel(QWidget* window) {
    return window->findChild<QAbstractButton*>(ControlName(2));
  }

  Icons icons;
  MainWindow main;
  // Declared after icons and main, which it is given, so it is destroyed before them.
  DesktopUi ui{icons};
  int connectCancels = 0;
  int transferCancels = 0;
};

TEST_F(Windows, ProgressWindowHidesTheMainWindowAndCancelOnlyAsks) {
  ui.OpenProgressWindow();
  ProgressWindow* window = ui.progressWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Téléchargement en cours..."));
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(main.isVisible());
  ui.OpenProgressWindow();
  EXPECT_EQ(ui.progressWindow(), window) << "a second transfer reuses the window";

  for (int id : {200, 201, 202, 203, 204, 205, 207, 208, 209, 211, 2}) {
    EXPECT_NE(window->findChild<QWidget*>(ControlName(id)), nullptr) << id;
  }
  // Two clicks, the close box and Escape make four requests. A repeated one counts again, and none
  // of them closes or hides the window.
  Cancel(window)->click();
  Cancel(window)->click();
  window->close();   // the close box
  window->reject();  // Escape
  EXPECT_EQ(transferCancels, 4);
  EXPECT_EQ(ui.progressWindow(), window);
  EXPECT_TRUE(window->isVisible()) << "only the command closes it";

  ui.CloseProgressWindow();
  EXPECT_EQ(ui.progressWindow(), nullptr);
  EXPECT_TRUE(main.isVisible());
}

TEST_F(Windows, ClosingWithoutAProgressWindowStillShowsTheMainWindow) {
  // Hidden by hand, since no progress window has done it; closing must bring the main window back
  // even with nothing to close.
  ui.ShowMainWindow(false);
  ui.CloseProgressWindow();
  EXPECT_TRUE(main.isVisible());
}

TEST_F(Windows, ConnectionWindowCloseBoxActsAsItsCancel) {
  ui.OpenConnectionWindow();
  ConnectionWindow* window = ui.connectionWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(ui.ConnectionWindowOpen());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Connexion en cours..."));
  ui.SetConnectionStatus("Composition du 3615...");
  EXPECT_EQ(window->controls().GetText(200), "Composition du 3615...");
  // Read as a property because QAbstractButton, the type Cancel returns, has no isDefault().
  EXPECT_TRUE(Cancel(window)->property("default").toBool());

  window->close();
  EXPECT_EQ(connectCancels, 1);
  EXPECT_TRUE(window->isVisible());
  Cancel(window)->click();
  EXPECT_EQ(connectCancels, 2);
  ui.CloseConnectionWindow();
  EXPECT_FALSE(ui.ConnectionWindowOpen());
}

TEST_F(Windows, MinimisedProgressWindowShowsTheOverallPercentage) {
  ui.OpenProgressWindow();
  ProgressWindow* window = ui.progressWindow();
  ui.SetProgressTitle("Réception de DEMO.ZIP");
  ui.SetProgressSlider(ctl::kOverallSlider, 200);
  // A cache key identifies an icon's contents, so comparing keys shows whether the icon was
  // replaced without comparing pixels.
  const qint64 normalIcon = window->windowIcon().cacheKey();

  window->showMinimized();
  ui.SetProgressSlider(ctl::kOverallSlider, 456);
  // 456 thousandths is 45 percent, rounded down, and padded to three digits so the text keeps one
  // width. The title below carries the same figure without the padding.
  EXPECT_EQ(window->Percentage(), QStringLiteral(" 45%"));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("45% Réception de DEMO.ZIP"));
  const qint64 minimisedIcon = window->windowIcon().cacheKey();
  EXPECT_NE(minimisedIcon, normalIcon);

  // The frame bar still takes its new position; just the icon and the title ignore it.
  ui.SetProgressSlider(ctl::kFrameSlider, 700);
  EXPECT_EQ(window->windowIcon().cacheKey(), minimisedIcon) << "the frame bar shows nothing";
  EXPECT_EQ(window->windowTitle(), QStringLiteral("45% Réception de DEMO.ZIP"));
  EXPECT_EQ(window->slider(ctl::kFrameSlider)->position(), 700);

  struct Case {
    int position;
    const char* text;
  };
  // 9 rounds down to 0, and 1500 is not capped: the text follows the position as given, though a
  // bar cannot be drawn longer than its width.
  for (const Case& c : {Case{0, "  0%"}, Case{9, "  0%"}, Case{1000, "100%"}, Case{1500, "150%"}}) {
    ui.SetProgressSlider(ctl::kOverallSlider, c.position);
    EXPECT_EQ(window->Percentage(), QString::fromLatin1(c.text)) << c.position;
  }

  // Restoring drops the percentage from the title and puts the application icon back.
  window->showNormal();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Réception de DEMO.ZIP"));
  EXPECT_EQ(window->windowIcon().cacheKey(), icons.application().cacheKey());
}

// The overall bar as the window's picture holds it (what the screen shows),
// one colour per column along its middle row.
std::vector<QColor> ShownBarColumns(ProgressWindow& window) {
  // Lets pending paints reach the window first. Grabbing the screen, unlike QWidget::grab(), does
  // not paint the bar again, so a part that was never repainted shows up in the picture.
  QCoreApplication::processEvents();
  Slider* bar = window.slider(ctl::kOverallSlider);
  // grabWindow takes coordinates relative to the window, not to the bar's parent.
  const QPoint at = bar->mapTo(&window, QPoint(0, 0));
  const QImage shown = window.screen()
                           ->grabWindow(window.winId(), at.x(), at.y(), bar->width(), bar->height())
                           .toImage();
  std::vector<QColor> columns;
  for (int x = 0; x < shown.width(); ++x) columns.push_back(shown.pixelColor(x, shown.height() / 2));
  return columns;
}

TEST_F(Windows, TheBarAdvancedWhileMinimisedIsWholeWhenRestored) {
  ui.OpenProgressWindow();
  ProgressWindow* window = ui.progressWindow();
  ui.SetProgressSlider(ctl::kOverallSlider, 200);
  // The picture is not used; the call makes sure the bar has been painted at 200 before the window
  // is minimised.
  ShownBarColumns(*window);
  window->showMinimized();
  QCoreApplication::processEvents();
  // A change of position repaints just the band between the two ends. If the bands of these steps
  // were lost while minimised, the stretch between 200 and 700 would keep its old colour after the
  // restore.
  for (int position : {350, 500, 700}) ui.SetProgressSlider(ctl::kOverallSlider, position);
  ui.SetProgressSlider(ctl::kFrameSlider, 600);
  window->showNormal();
  const std::vector<QColor> columns = ShownBarColumns(*window);
  const int width = static_cast<int>(columns.size());
  // Keeps the indexes below in range: with the smallest width let through, 11, the end is 7 and
  // the last column read is 8.
  ASSERT_GT(width, 10);
  // Worked out from the width really grabbed, since the layout decides it. A bar of 200 columns
  // would end at 140.
  const int end = Slider::BarWidth(700, width);
  for (int x = 1; x < end - 1; ++x) {
    ASSERT_EQ(columns[static_cast<size_t>(x)], QColor(128, 128, 128)) << "column " << x << " of " << end;
  }
  EXPECT_EQ(columns[static_cast<size_t>(end - 1)], QColor(Qt::black)) << "the bar's end";
  EXPECT_EQ(columns[static_cast<size_t>(end + 1)], QColor(Qt::white));
  ui.CloseProgressWindow();
}

TEST_F(Windows, ProgressTextsAndErrorsByControlId) {
  ui.OpenProgressWindow();
  ProgressWindow* window = ui.progressWindow();
  ui.SetProgressText(ctl::kReceived, "4096");
  ui.AddProgressError("Trame 3: erreur de CRC");
  ui.AddProgressError("Trame 4: timeout");
  ui.SetProgressErrorTop(1);
  EXPECT_EQ(window->controls().GetText(ctl::kReceived), "4096");
  EXPECT_EQ(window->controls().ListCount(ctl::kErrorList), 2);
  EXPECT_EQ(window->controls().ListText(ctl::kErrorList, 1), "Trame 4: timeout");
  ui.ClearProgressErrors();
  EXPECT_EQ(window->controls().ListCount(ctl::kErrorList), 0);
  // A negative position is raised to 0, whereas one above 1000 is kept, as the 150% case shows.
  ui.SetProgressSlider(ctl::kOverallSlider, -5);
  EXPECT_EQ(window->slider(ctl::kOverallSlider)->position(), 0);
}

// What a box showed.
struct Seen {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  // Kept for comparing addresses; null when the box has no owner.
  QWidget* parent = nullptr;
  platform::Answer answer = platform::Answer::Ok;
};

// Runs `show`, which opens a box, notes what the box shows and presses the
// button labelled `press` on it.
Seen ShowAndPress(const std::function<platform::Answer()>& show, const char* press) {
  Seen seen;
  // Queued before show() because show() blocks in the box's own event loop, and that loop is what
  // fires the timer. The reference to seen holds because show() returns after the button is
  // pressed.
  QTimer::singleShot(0, [&seen, press] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // ASSERT macros need a function returning void, which this lambda is. A failure leaves the
    // lambda, not ShowAndPress.
    ASSERT_NE(box, nullptr);
    seen.caption = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.parent = box->parentWidget();
    QAbstractButton* pressed = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      seen.buttons << button->text();
      // The labels must match exactly, mnemonic mark included: "&Non", not "Non".
      if (button->text() == QString::fromUtf8(press)) pressed = button;
    }
    ASSERT_NE(pressed, nullptr);
    pressed->click();
  });
  seen.answer = show();
  return seen;
}

TEST_F(Windows, MessageBoxesHaveTheirCaptionIconButtonsAndOwner) {
  struct Case {
    platform::Message message;
    // The label of the button to press, as the box spells it; answer is what ShowMessage must then
    // return.
    const char* press;
    platform::Answer answer;
    const char* caption;
    QMessageBox::Icon icon;
    int buttons;
    bool ownedByMain;
  };
  // Between them the cases cover one, two and three buttons, with and without an owner. The last
  // text contains tags, which must come back unchanged.
  const Case cases[] = {
      {{"Impossible d'ouvrir le port série", "", platform::Icon::Exclamation, platform::Buttons::Ok,
        platform::Owner::None},
       "OK",
       platform::Answer::Ok,
       "Erreur",
       QMessageBox::Warning,
       1,
       false},
      {{"Compléter la banque ?", "Talvoret", platform::Icon::Question, platform::Buttons::YesNo,
        platform::Owner::MainWindow},
       "&Non",
       platform::Answer::No,
       "Talvoret",
       QMessageBox::Question,
       2,
       true},
      {{"Reprendre ?", "Talvoret", platform::Icon::Question, platform::Buttons::YesNoCancel,
        platform::Owner::MainWindow},
       "Annuler",
       platform::Answer::Cancel,
       "Talvoret",
       QMessageBox::Question,
       3,
       true},
      {{"<b>A.TXT</b>", "Talvoret", platform::Icon::Information, platform::Buttons::YesNo,
        platform::Owner::None},
       "&Oui",
       platform::Answer::Yes,
       "Talvoret",
       QMessageBox::Information,
       2,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.text);
    // Returns once the button has been pressed, so seen is complete for the checks below.
    const Seen seen = ShowAndPress([&] { return ui.ShowMessage(c.message); }, c.press);
    EXPECT_EQ(seen.answer, c.answer);
    EXPECT_EQ(seen.caption, QString::fromUtf8(c.caption));
    EXPECT_EQ(seen.text, QString::fromStdString(c.message.text)) << "shown as plain text";
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.buttons.size(), c.buttons);
    EXPECT_EQ(seen.parent, c.ownedByMain ? &main : nullptr);
  }
}

TEST_F(Windows, TheWarningOfTheDialogsHasNoOwner) {
  const Seen seen = ShowAndPress(
      [&] {
        // No answer is taken from the warning; the Ok returned next just fits the signature
        // ShowAndPress expects.
        ShowWarning(ui, "Fichier \"TALVORET.MOD\" non trouvé!");
        return platform::Answer::Ok;
      },
      "OK");
  EXPECT_EQ(seen.caption, QStringLiteral("Talvoret"));
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
  EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
  EXPECT_EQ(seen.parent, nullptr);
}

// What a window tells the window manager of its size: the least and the
// most it may be made (WM_NORMAL_HINTS under X).
struct SizeHints {
  QSize least;
  QSize most;
};
SizeHints HintsOf(QWidget* window) {
  QWindow* handle = window->windowHandle();
  // A widget has no window handle until its native window is created. The sizes returned then are
  // invalid and count as empty, which the check for a size catches.
  if (handle == nullptr) return {};
  return {handle->minimumSize(), handle->maximumSize()};
}

// Windows of fixed size offer no maximise box; the progress window alone
// has a minimise box, and message boxes neither. Each tells the window
// manager that its size cannot change, the hint by which a window manager
// that draws its boxes whatever the flags say (openbox) still refuses to
// maximise it.
TEST_F(Windows, FixedSizeWindowsHaveNoMaximiseBox) {
  // This hides the main window, but its native window remains, so its hints can still be read
  // below.
  ui.OpenProgressWindow();
  ui.OpenConnectionWindow();
  AboutBox about(icons);
  about.show();
  DialogWindow dialog(nullptr, QStringLiteral("Dialogue"), {100, 50});
  dialog.show();
  QWidget* box = nullptr;
  Qt::WindowFlags boxFlags;
  SizeHints boxHints;
  QTimer::singleShot(0, [&] {
    box = QApplication::activeModalWidget();
    if (box != nullptr) {
      // Copied while the box is up, because the box may be gone once ShowMessage returns. After
      // that, the pointer is just compared with null.
      boxFlags = box->windowFlags();
      boxHints = HintsOf(box);
    }
    // Pressing the default button ends the modal loop and lets ShowMessage return.
    if (auto* message = qobject_cast<QMessageBox*>(box)) message->defaultButton()->click();
  });
  ui.ShowMessage({"texte", "Talvoret", platform::Icon::Information, platform::Buttons::Ok,
                  platform::Owner::None});
  // Null means no modal box was up when the timer fired, so the flags and hints to compare would
  // be blanks.
  ASSERT_NE(box, nullptr);
  struct Shown {
    const char* name;
    Qt::WindowFlags flags;
    SizeHints hints;
    bool minimise;
  };
  const Shown windows[] = {
      {"main", main.windowFlags(), HintsOf(&main), false},
      {"progress", ui.progressWindow()->windowFlags(), HintsOf(ui.progressWindow()), true},
      {"connection", ui.connectionWindow()->windowFlags(), HintsOf(ui.connectionWindow()), false},
      {"about", about.windowFlags(), HintsOf(&about), false},
      {"dialog", dialog.windowFlags(), HintsOf(&dialog), false},
      {"message box", boxFlags, boxHints, false},
  };
  for (const Shown& w : windows) {
    SCOPED_TRACE(w.name);
    EXPECT_TRUE(w.flags.testFlag(Qt::CustomizeWindowHint)) << "the boxes are chosen";
    EXPECT_FALSE(w.flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(w.flags.testFlag(Qt::WindowMinimizeButtonHint), w.minimise);
    // Needed before the comparison below: two unset sizes are equal too, and would pass for a
    // fixed size.
    EXPECT_FALSE(w.hints.least.isEmpty()) << "shown, with a size";
    EXPECT_EQ(w.hints.least, w.hints.most) << "of one size only";
  }
  ui.CloseConnectionWindow();
  ui.CloseProgressWindow();
}

}  // namespace
}  // namespace talvoret::ui
