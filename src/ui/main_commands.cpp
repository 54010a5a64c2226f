// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_commands.h"

#include <QListWidget>
#include <utility>

#include "ui/entry_delegate.h"

namespace talvoret::ui {

using namespace app::mainwindow;

namespace {

// Runs a clicked command; false for ids that are not the window's own.
bool RunClicked(app::Application& application, int id) {
  // The result says only that the id was known, not that the command succeeded.
  switch (id) {
    case kAdd:
      application.AddSelected();
      return true;
    case kConnect:
      application.ConnectCommand();
      return true;
    case kDescribe:
      application.DescribeSelected();
      return true;
    case kReceive:
      application.ReceiveSelected();
      return true;
    case kReceiveList:
      application.ReceiveList();
      return true;
    case kClearList:
      application.ClearDownloadList();
      return true;
    case kSaveBank:
      application.SaveBank();
      return true;
    case kUpdateBank:
      application.UpdateBank();
      return true;
    case kCompleteFolder:
      application.CompleteDisplayedFolder();
      return true;
    default:
      return false;
  }
}

}  // namespace

void ConnectMainWindowCommands(MainWindow& window, app::Application& application,
                               const Icons& icons) {
  QListWidget* entries = window.entries();
  // A view does not take ownership of its delegate; the list is given as parent so that it deletes
  // it.
  entries->setItemDelegate(new EntryDelegate(application, icons, entries));

  WidgetControls& controls = window.controls();
  // The handler already set is moved into the new one as next and receives what this one does not
  // handle, so handlers form a chain with the latest in front.
  controls.onCommand = [&window, &application, next = std::move(controls.onCommand)](
                           int id, platform::Notification notification) {
    bool handled = true;
    // The path and sort boxes act on any notification, while the buttons act only on Clicked.
    if (id == kPathBox) {
      application.PathSelected();
    } else if (id == kSortBox) {
      application.SortOrderSelected();
    } else if (id == kFileList) {
      // Other notifications from the list do nothing but still count as handled, so next does not
      // see them. A double click does the same as kReceive.
      if (notification == platform::Notification::SelectionChanged) application.SelectionChanged();
      if (notification == platform::Notification::DoubleClicked) application.ReceiveSelected();
    } else if (notification != platform::Notification::Clicked || !RunClicked(application, id)) {
      handled = false;
    }
    if (!handled) {
      // No handler may have been set before, and calling an empty std::function throws. The return
      // leaves the focus where it is for ids handled elsewhere.
      if (next) next(id, notification);
      return;
    }
    // Back from a command: the arrow keys browse the folder shown, and
    // mnemonics act on its selected entry.
    if (window.isVisible() && id != kPathBox && id != kSortBox) window.entries()->setFocus();
  };

  // A request to quit during a command is dropped, not kept for later: the user has to ask again
  // once the command has ended. Otherwise the handler set earlier runs, if there was one.
  window.onQuit = [&application, quit = std::move(window.onQuit)] {
    if (application.CommandRunning()) return;
    if (quit) quit();
  };
}

}  // namespace talvoret::ui
