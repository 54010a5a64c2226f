// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted run of the desktop program for its documentation pictures:
// after the start-up it connects, downloads the largest file of the top
// folder, browses it, and saves PNGs of the about box, the main window
// (a described file selected, two files on the list; then another file
// clicked on with the mouse), the connection window while it dials, the
// progress window during the transfer (and its minimised icon) and with
// the end message over it, the connection window with the message of a
// device that is not there, and of the settings dialogs when it has their
// host (with the main window waiting greyed behind "Annuaire des
// services"), into a directory; then it quits. Started by the hidden option
// --pictures DIR (scripts/screenshots).

#include <QRect>
#include <QString>
#include <functional>
#include <vector>

#include "app/application.h"
#include "ui/desktop.h"
#include "ui/desktop_ui.h"
#include "ui/procedure_dialog.h"

namespace talvoret::ui {

class PictureRun {
 public:
  PictureRun(app::Application& app, Desktop& desktop, DesktopUi& ui, QString directory);

  // The settings dialogs are taken too, through their host.
  void AddSettingsDialogs(ProcedureDialogHost& host) { settingsHost_ = &host; }

  // Runs once the message loop has started.
  void Start();
  // Pictures saved so far, those expected, and whether every one was saved.
  int saved() const { return saved_; }
  int expected() const;
  bool complete() const { return saved_ == expected(); }

 private:
  void Save(QWidget* window, const QString& name);
  void Download();
  void Browse();
  // Clicks a file of `rows` other than row `besides` when there is one.
  void ClickAFile(const std::vector<app::EntryView>& rows, int besides);
  // Pictures of the screen: what a window manager shows of several windows.
  void SaveScreen(QRect area, const QString& name);
  // Runs run, and saves the message box it opens over the window behind.
  void SaveTheBoxThatComes(const std::function<QWidget*()>& behind, const QString& name,
                           const std::function<void()>& run);
  void WaitingMainWindow();
  void MissingDevice();

  app::Application& app_;
  Desktop& desktop_;
  DesktopUi& ui_;
  QString directory_;
  ProcedureDialogHost* settingsHost_ = nullptr;
  bool downloading_ = false;
  bool progressSaved_ = false;
  int saved_ = 0;
};

}  // namespace talvoret::ui
