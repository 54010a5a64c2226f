// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The progress window (dialog 5, "Téléchargement en cours..."): amounts and
// times of the transfer (200-204), the overall bar (205), the frame being
// received (207, 208) and its bar (209), the corrected errors (211) and the
// cancel button (2). The cancel button, Escape and the close box only run
// onCancel (which sets CancelFlag): the window stays open until the command
// that runs the transfer closes it.
//
// Minimised, the window shows the overall percentage the way the user sees
// a minimised window here: its icon is the application icon with "%3d%%" of
// slider 205's position / 10 drawn at the bottom centre, and its title
// starts with that percentage. Restored, icon and title are as before.

#include <QIcon>
#include <QString>
#include <functional>

#include "ui/dialog_window.h"
#include "ui/icons.h"
#include "ui/slider.h"

namespace talvoret::ui {

inline constexpr int kProgressDialog = 5;
inline constexpr int kCancelButton = 2;

class ProgressWindow final : public DialogWindow {
 public:
  ProgressWindow(QWidget* owner, const Icons& icons);

  Slider* slider(int id) const;
  // The caption; shown after the percentage while minimised.
  void SetTitle(const QString& title);
  const QString& title() const { return title_; }
  // "%3d%%" of slider 205's position / 10.
  QString Percentage() const;
  // The icon shown while minimised.
  QPixmap MinimisedIcon(int size = 64) const;

  std::function<void()> onCancel;
  void reject() override;  // Escape

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ShowMinimisedState();

  const Icons& icons_;
  QString title_;
  QString minimisedPercentage_;  // of the icon shown; empty when not minimised
  Slider* overall_;
  Slider* frame_;
};

// "%3d%%" of `position` / 10, as unsigned 16-bit arithmetic gives it.
QString FormatPercentage(uint16_t position);

}  // namespace talvoret::ui
