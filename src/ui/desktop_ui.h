// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user interaction of the desktop program: message boxes, the beep, the
// message pump, and the connection and progress windows, which it creates
// and destroys as the core asks. The cancel buttons of the two windows only
// run onCancelConnection and onCancelTransfer.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/user_interaction.h"
#include "ui/connection_window.h"
#include "ui/icons.h"
#include "ui/progress_window.h"

namespace talvoret::ui {

class DesktopUi final : public platform::UserInteraction {
 public:
  explicit DesktopUi(const Icons& icons);
  ~DesktopUi() override;
  DesktopUi(const DesktopUi&) = delete;
  DesktopUi& operator=(const DesktopUi&) = delete;

  // What the cancel buttons (and close boxes) of the connection and progress
  // windows do: set ConnectCancelFlag and CancelFlag, through the
  // application's CancelConnection and CancelTransfer.
  std::function<void()> onCancelConnection;
  std::function<void()> onCancelTransfer;

  // The main window: owner of the two windows and of the boxes owned by it,
  // hidden while they are open. Null once it is gone.
  void SetMainWindow(QWidget* window) { mainWindow_ = window; }
  QWidget* mainWindow() const { return mainWindow_; }

  ConnectionWindow* connectionWindow() const { return connection_; }
  ProgressWindow* progressWindow() const { return progress_; }

  platform::Answer ShowMessage(const platform::Message& message) override;
  void Beep(unsigned type) override;
  void PumpMessages() override;
  void ShowMainWindow(bool visible) override;

  void OpenConnectionWindow() override;
  bool ConnectionWindowOpen() override { return !connection_.isNull(); }
  void CloseConnectionWindow() override;
  void SetConnectionStatus(std::string_view text) override;

  void OpenProgressWindow() override;
  void CloseProgressWindow() override;
  void SetProgressTitle(std::string_view title) override;
  void SetProgressText(int control, std::string_view text) override;
  void SetProgressSlider(int control, int perMille) override;
  void ClearProgressErrors() override;
  void AddProgressError(std::string_view text) override;
  void SetProgressErrorTop(int index) override;

  // Runs after each window the core opens is shown, and after each change of
  // the overall bar (for pictures of the windows).
  std::function<void(QWidget* window)> onWindowShown;
  std::function<void(ProgressWindow& window)> onProgress;

 private:
  QWidget* Owner(platform::Owner owner) const;

  const Icons& icons_;
  QPointer<QWidget> mainWindow_;
  // Owned here, and also children of the main window, which takes them
  // with it if it goes first.
  QPointer<ConnectionWindow> connection_;
  QPointer<ProgressWindow> progress_;
};

// The caption of a message box that names none (the system's default).
inline constexpr char kDefaultCaption[] = "Erreur";

// The warning box of the dialogs: no owner, caption "Talvoret", exclamation
// icon, OK; the answer is not used.
void ShowWarning(platform::UserInteraction& ui, std::string_view text);

}  // namespace talvoret::ui
