// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the desktop menu's entries and submenus of the user are written.

#include <string>

namespace talvoret::platform {

struct MenuLocations {
  std::string configHome;  // $XDG_CONFIG_HOME: menus/applications-merged/
  std::string dataHome;    // $XDG_DATA_HOME: applications/, desktop-directories/
};

}  // namespace talvoret::platform
