// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/desktop.h"

#include <QCoreApplication>

namespace talvoret::ui {

Desktop::~Desktop() { ui_.SetMainWindow(nullptr); }

void Desktop::ShowAboutBox() {
  about_ = std::make_unique<AboutBox>(icons_);
  about_->setWindowIcon(icons_.application());
  about_->show();
  if (onAboutBoxShown) onAboutBoxShown(*about_);
}

void Desktop::CloseAboutBox() { about_.reset(); }

void Desktop::CreateMainWindow() {
  main_ = std::make_unique<MainWindow>();
  main_->setWindowIcon(icons_.application());
  main_->onQuit = [this] { QuitMainWindow(); };
  ui_.SetMainWindow(main_.get());
  if (onMainWindowCreated) onMainWindowCreated(*main_);
  main_->show();
}

void Desktop::QuitMainWindow() {
  ui_.SetMainWindow(nullptr);
  // Hidden now and deleted with the desktop: this runs inside the window's
  // own event handler.
  if (main_) main_->hide();
  quit_ = true;
  QCoreApplication::quit();
}

}  // namespace talvoret::ui
