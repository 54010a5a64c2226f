// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's windows that the start-up opens: the about box, shown while
// the start-up waits, and the main window, which lives until the user quits
// ("&Quitter" or its close box); then the message loop ends.

#include <functional>
#include <memory>

#include "app/application.h"
#include "ui/about_box.h"
#include "ui/desktop_ui.h"
#include "ui/icons.h"
#include "ui/main_window.h"

namespace talvoret::ui {

class Desktop final : public app::DesktopWindows {
 public:
  Desktop(DesktopUi& ui, const Icons& icons) : ui_(ui), icons_(icons) {}
  ~Desktop() override;

  void ShowAboutBox() override;
  void CloseAboutBox() override;
  void CreateMainWindow() override;

  // Null before the start-up made it and after the user quit.
  MainWindow* mainWindow() const { return quit_ ? nullptr : main_.get(); }
  AboutBox* aboutBox() const { return about_.get(); }
  // The pictures loaded at start-up (the list icons of list 105).
  const Icons& icons() const { return icons_; }
  // Destroys the main window and ends the message loop.
  void QuitMainWindow();

  // Runs once the main window exists (the browsing wires itself there).
  std::function<void(MainWindow& window)> onMainWindowCreated;
  // Runs after the about box is shown (for pictures of it).
  std::function<void(AboutBox& box)> onAboutBoxShown;

 private:
  DesktopUi& ui_;
  const Icons& icons_;
  std::unique_ptr<AboutBox> about_;
  std::unique_ptr<MainWindow> main_;
  bool quit_ = false;
};

}  // namespace talvoret::ui
