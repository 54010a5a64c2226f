#pragma once
// The main window (dialog 1, "Talvoret Windows 1.1.2"): every control of the
// design under its id, with its labels and frames. The close box and
// "&Quitter" (122) run onQuit; every other user action reaches
// controls().onCommand with the control's id, for the browsing and command
// logic to handle.

#include <functional>

#include "ui/dialog_window.h"

class QListWidget;

namespace talvoret::ui {

inline constexpr int kMainDialog = 1;

namespace main_controls {
inline constexpr int kAddToList = 100;
inline constexpr int kConnect = 101;
inline constexpr int kPath = 102;
inline constexpr int kDescribe = 103;
inline constexpr int kDescription = 104;
inline constexpr int kEntries = 105;
inline constexpr int kReceive = 106;
inline constexpr int kSize = 107;
inline constexpr int kTime = 108;
inline constexpr int kList = 109;
inline constexpr int kReceiveList = 110;
inline constexpr int kClearList = 111;
inline constexpr int kSaveBank = 113;
inline constexpr int kUpdateBank = 114;
inline constexpr int kModem = 115;
inline constexpr int kPreferences = 116;
inline constexpr int kListSize = 120;
inline constexpr int kListTime = 121;
inline constexpr int kQuit = 122;
inline constexpr int kCompleteFolder = 140;
inline constexpr int kSort = 141;
inline constexpr int kDate = 150;
inline constexpr int kService = 151;
}  // namespace main_controls

// Height of an entry of list 105, in pixels.
inline constexpr int kEntryHeight = 13;

class MainWindow final : public DialogWindow {
 public:
  MainWindow();

  QListWidget* entries() const;
  std::function<void()> onQuit;

  void reject() override;  // Escape does not close the main window

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace talvoret::ui
