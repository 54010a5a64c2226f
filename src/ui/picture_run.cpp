#include "ui/picture_run.h"

#include "app/main_window_ids.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "ui/settings_pictures.h"

namespace talvoret::ui {
namespace {

// The connection window shows the dialing step by then.
constexpr int kConnectionPictureDelayMs = 200;
// The overall bar's position at which the progress window is taken.
constexpr int kProgressPicturePerMille = 400;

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

int PictureRun::expected() const {
  return 5 + (settingsHost_ != nullptr ? kSettingsDialogPictures : 0);
}

void PictureRun::Start() {
  QTimer::singleShot(500, [this] {
    if (settingsHost_ != nullptr) {
      saved_ += SaveSettingsDialogPictures(app_, ui_, *settingsHost_, directory_);
    }
    Download();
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
    downloading_ = true;
    app_.ReceiveEntries({largest->id}, app::ResumePolicy::Ask);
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
  if (MainWindow* main = desktop_.mainWindow()) Save(main, QStringLiteral("main.png"));
}

}  // namespace talvoret::ui
