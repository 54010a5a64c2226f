#pragma once
// A scripted run of the desktop program for its documentation pictures:
// after the start-up it connects, downloads the largest file of the top
// folder, and saves PNGs of the about box, the main window, the connection
// window while it dials and the progress window during the transfer (and its
// minimised icon) into a directory; then it quits. Started by the hidden
// option --pictures DIR (scripts/screenshots).

#include <QString>

#include "app/application.h"
#include "ui/desktop.h"
#include "ui/desktop_ui.h"

namespace talvoret::ui {

class PictureRun {
 public:
  PictureRun(app::Application& app, Desktop& desktop, DesktopUi& ui, QString directory);

  // Runs once the message loop has started.
  void Start();
  // Pictures saved so far, and whether every one of them was.
  int saved() const { return saved_; }
  bool complete() const { return saved_ == 5; }

 private:
  void Save(QWidget* window, const QString& name);
  void Download();

  app::Application& app_;
  Desktop& desktop_;
  DesktopUi& ui_;
  QString directory_;
  bool downloading_ = false;
  bool progressSaved_ = false;
  int saved_ = 0;
};

}  // namespace talvoret::ui
