// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The about box (dialog 20, "Talvoret Windows 1.1.2"): the title picture
// (control 200, resource 1200, 320 x 200) and centred texts in a frame
// below it. Shown without owner for four seconds at start-up.

#include "ui/dialog_window.h"
#include "ui/icons.h"

namespace talvoret::ui {

inline constexpr int kAboutDialog = 20;
inline constexpr int kAboutPicture = 200;
inline constexpr char kProgramCaption[] = "Talvoret Windows 1.1.2";

class AboutBox final : public DialogWindow {
 public:
  explicit AboutBox(const Icons& icons);
};

}  // namespace talvoret::ui
