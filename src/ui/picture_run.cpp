#include "ui/picture_run.h"

#include "app/catalogue_paths.h"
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
      saved_ += SaveSettingsDialogPictures(app_, *settingsHost_, directory_);
    }
    Download();
    desktop_.QuitMainWindow();
  });
}

void PictureRun::Download() {
  if (app_.ConnectSession() != app::Outcome::Done) return;
  bank::Bank& bank = app_.bank();
  app_.OpenFolder(bank.TopFolderId);
  const bank::BankEntry* folder = bank.FindEntry(bank.TopFolderId);
  const bank::BankEntry* largest = nullptr;
  for (const bank::BankEntry* child = folder != nullptr ? folder->firstChild : nullptr;
       child != nullptr; child = child->nextSibling) {
    if ((child->kind & bank::KindFile) == 0) continue;
    if (largest == nullptr || child->size > largest->size) largest = child;
  }
  if (largest != nullptr) {
    downloading_ = true;
    app_.DownloadSelected(app::RowOf(*largest));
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
  app::FolderBrowser& browser = app_.browser();
  platform::DialogControls& window = app_.mainWindow();
  browser.ShowFolder(app_.bank().TopFolderId);
  for (int i = 0; i < browser.rowCount(); ++i) {
    if ((browser.row(i).kind & bank::KindFolder) != 0 && browser.row(i).id != bank::kUpRowId) {
      browser.ShowFolder(browser.row(i).id);
      break;
    }
  }
  int added = 0;
  int described = -1;
  for (int i = 0; i < browser.rowCount(); ++i) {
    const bank::FolderRow& row = browser.row(i);
    if ((row.kind & bank::KindFile) == 0) continue;
    if ((row.kind & bank::KindHasDescription) != 0 && described < 0) described = i;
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
