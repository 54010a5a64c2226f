// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's side of the main window's file list (105) on dialog controls.

#include <string>
#include <vector>

#include "app/main_window_ids.h"
#include "platform/dialog_controls.h"

namespace talvoret::testing {

// The names the list shows, in order.
inline std::vector<std::string> FileListNames(platform::DialogControls& controls) {
  std::vector<std::string> names;
  for (int i = 0; i < controls.ListCount(app::mainwindow::kFileList); ++i) {
    names.push_back(controls.ListText(app::mainwindow::kFileList, i));
  }
  return names;
}

// Selects the item shown as `name`; false when there is none. The caller
// then sends the selection change.
inline bool SelectFileListItem(platform::DialogControls& controls, const std::string& name) {
  const std::vector<std::string> names = FileListNames(controls);
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != name) continue;
    controls.ListSelect(app::mainwindow::kFileList, static_cast<int>(i));
    return true;
  }
  return false;
}

}  // namespace talvoret::testing
