// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/picture_run.h"

#include "app/main_window_ids.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <utility>

#include "ui/settings_pictures.h"

namespace talvoret::ui {
namespace {

// The connection window shows the dialing step by then.
constexpr int kConnectionPictureDelayMs = 200;
// The overall bar's position at which the progress window is taken.
constexpr int kProgressPicturePerMille = 400;
// A device that no machine of the pictures has.
constexpr char kMissingDevice[] = "/dev/ttyUSB9";
// How long a window just shown is given to be mapped and framed by the
// window manager before a screen picture takes it.
constexpr int kFramingTimeoutMs = 2000;
constexpr int kFramingSettleMs = 150;

QRect FrameOf(const QWidget* window) {
  return window != nullptr ? window->frameGeometry() : QRect();
}

// Pumps events until `window` is on the screen with its frame: a screen
// picture taken as it is shown would miss it.
void WaitUntilFramed(QWidget* window) {
  QElapsedTimer waited;
  waited.start();
  while (window->windowHandle() == nullptr || !window->windowHandle()->isExposed()) {
    if (waited.elapsed() > kFramingTimeoutMs) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  QElapsedTimer settled;
  settled.start();
  while (settled.elapsed() < kFramingSettleMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

// A click of the left button at `at` of `widget`, as the mouse gives it.
void Click(QWidget* widget, QPoint at) {
  const QPointF local(at);
  const QPointF global(widget->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
  QCoreApplication::processEvents();
}

}  // namespace

PictureRun::PictureRun(app::Application& app, Desktop& desktop, DesktopUi& ui, QString directory)
    : app_(app), desktop_(desktop), ui_(ui), directory_(std::move(directory)) {
  QDir().mkpath(directory_);
  desktop_.onAboutBoxShown = [this](AboutBox& box) {
    QCoreApplication::processEvents();
    Save(&box, QStringLiteral("about.png"));
  };
  ui_.onWindowShown = [this](QWidget* window) {
    if (window != ui_.connectionWindow()) return;
    QTimer::singleShot(kConnectionPictureDelayMs, window, [this] {
      if (ui_.connectionWindow() != nullptr) {
        Save(ui_.connectionWindow(), QStringLiteral("connection.png"));
      }
    });
  };
  ui_.onProgress = [this](ProgressWindow& window) {
    if (!downloading_ || progressSaved_ ||
        window.slider(platform::progress::kOverallSlider)->position() < kProgressPicturePerMille) {
      return;
    }
    progressSaved_ = true;
    Save(&window, QStringLiteral("progress.png"));
    if (window.MinimisedIcon(64).save(directory_ + QStringLiteral("/progress-minimised.png"))) {
      ++saved_;
    }
  };
}

void PictureRun::Save(QWidget* window, const QString& name) {
  QCoreApplication::processEvents();
  const QString path = directory_ + u'/' + name;
  if (window->grab().save(path)) {
    ++saved_;
  } else {
    std::fprintf(stderr, "talvoret: cannot write %s\n", qPrintable(path));
  }
}

void PictureRun::SaveScreen(QRect area, const QString& name) {
  QCoreApplication::processEvents();
  QScreen* screen = QGuiApplication::primaryScreen();
  const QString path = directory_ + u'/' + name;
  area = area.intersected(screen->geometry());
  const QPixmap picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  if (!picture.isNull() && picture.save(path)) {
    ++saved_;
  } else {
    std::fprintf(stderr, "talvoret: cannot write %s\n", qPrintable(path));
  }
}

void PictureRun::SaveTheBoxThatComes(const std::function<QWidget*()>& behind, const QString& name,
                                     const std::function<void()>& run) {
  // The box opens inside run's own event loop: a timer finds it there, takes
  // it over the window behind it, and answers it as a user would.
  QTimer answer;
  answer.setInterval(50);
  QObject::connect(&answer, &QTimer::timeout, [this, &answer, &behind, &name] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    answer.stop();
    WaitUntilFramed(box);
    SaveScreen(FrameOf(behind()).united(FrameOf(box)), name);
    box->defaultButton() != nullptr ? box->defaultButton()->click() : box->accept();
  });
  answer.start();
  run();
}

int PictureRun::expected() const {
  return 8 + (settingsHost_ != nullptr ? kSettingsDialogPictures + 1 : 0);
}

void PictureRun::Start() {
  QTimer::singleShot(500, [this] {
    if (settingsHost_ != nullptr) {
      saved_ += SaveSettingsDialogPictures(app_, ui_, *settingsHost_, directory_);
    }
    Download();
    WaitingMainWindow();
    MissingDevice();
    desktop_.QuitMainWindow();
  });
}

namespace {

std::optional<app::EntryView> LargestFile(const std::optional<std::vector<app::EntryView>>& rows) {
  std::optional<app::EntryView> largest;
  for (const app::EntryView& row : rows.value_or(std::vector<app::EntryView>())) {
    if (row.folder) continue;
    if (!largest || row.size > largest->size) largest = row;
  }
  return largest;
}

}  // namespace

void PictureRun::Download() {
  if (app_.ConnectSession() != app::Outcome::Done) return;
  const uint32_t top = app_.BankState().topFolderId;
  const std::optional<app::EntryView> largest = LargestFile(app_.ListFolder(top, {}, true));
  if (largest) {
    // The end message, over the progress window as the file left it.
    downloading_ = true;
    SaveTheBoxThatComes([this] { return ui_.progressWindow(); }, QStringLiteral("message-box.png"),
                        [&] { app_.ReceiveEntries({largest->id}, app::ResumePolicy::Ask); });
    downloading_ = false;
  }
  ui_.CloseProgressWindow();
  Browse();
  if (app_.Connected()) app_.DisconnectSession();
}

void PictureRun::Browse() {
  // The main window as a user leaves it while browsing: a folder of the top
  // folder open, two of its files on the list, and a described file selected with its
  // description fetched.
  MainWindow* main = desktop_.mainWindow();
  if (main == nullptr) return;
  platform::DialogControls& window = main->controls();
  app_.ShowFolderInWindow(app_.BankState().topFolderId);
  for (const app::EntryView& row : app_.WindowRows()) {
    if (row.folder && row.id != app::Application::kUpRow) {
      app_.ShowFolderInWindow(row.id);
      break;
    }
  }
  int added = 0;
  int described = -1;
  const std::vector<app::EntryView> rows = app_.WindowRows();
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const app::EntryView& row = rows[static_cast<size_t>(i)];
    if (row.folder || row.id == app::Application::kUpRow) continue;
    if (row.hasDescription && described < 0) described = i;
    if (added == 2) continue;
    window.ListSelect(app::mainwindow::kFileList, i);
    app_.SelectionChanged();
    app_.AddSelected();
    ++added;
  }
  if (described >= 0) {
    window.ListSelect(app::mainwindow::kFileList, described);
    app_.SelectionChanged();
    app_.DescribeSelected();
  }
  ui_.CloseProgressWindow();
  Save(main, QStringLiteral("main.png"));
  ClickAFile(rows, described);
}

void PictureRun::ClickAFile(const std::vector<app::EntryView>& rows, int besides) {
  // The panel as a mouse user sees it: another file of the folder clicked
  // on, its size, time and date shown and its buttons enabled.
  MainWindow* main = desktop_.mainWindow();
  auto* entries = main->controls().As<QListWidget>(app::mainwindow::kFileList);
  if (entries == nullptr) return;
  int clicked = -1;
  for (int i = 0; i < static_cast<int>(rows.size()) && i < entries->count(); ++i) {
    const app::EntryView& row = rows[static_cast<size_t>(i)];
    if (row.folder || row.id == app::Application::kUpRow) continue;
    clicked = i;
    if (i != besides) break;
  }
  if (clicked < 0) return;
  Click(entries->viewport(), entries->visualItemRect(entries->item(clicked)).center());
  Save(main, QStringLiteral("main-mouse.png"));
}

void PictureRun::WaitingMainWindow() {
  // "S&ervice..." as the user opens it: the main window greyed behind its
  // dialog, which is then cancelled.
  MainWindow* main = desktop_.mainWindow();
  if (settingsHost_ == nullptr || main == nullptr) return;
  auto previous = std::exchange(settingsHost_->onShown, [this, main](ProcedureDialog& dialog) {
    WaitUntilFramed(&dialog);
    SaveScreen(FrameOf(main).united(FrameOf(&dialog)), QStringLiteral("main-waiting.png"));
    dialog.reject();
  });
  app_.ChooseService();
  settingsHost_->onShown = std::move(previous);
}

void PictureRun::MissingDevice() {
  // A line whose device is not plugged in: the connection window with the
  // message that says so, then OK.
  app_.UseDeviceForRun(kMissingDevice);
  SaveTheBoxThatComes([this] { return ui_.connectionWindow(); },
                      QStringLiteral("connection-error.png"), [this] { app_.ConnectSession(); });
  // The desktop program takes no device for a run: the ports' own again.
  app_.UseDeviceForRun({});
}

}  // namespace talvoret::ui
