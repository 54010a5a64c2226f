// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sizes of the windows are given in dialog units, as the dialogs were
// designed: horizontally a quarter of the font's average character width,
// vertically an eighth of its height. Converting with the font in use keeps
// the proportions of the design at any font size and on dense screens
// (Qt's device-independent pixels take care of the screen scale).

#include <QFont>
#include <QRect>
#include <QSize>

namespace talvoret::ui {

// A rectangle in dialog units: left, top, width, height.
struct DialogRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class DialogUnits {
 public:
  // Base units of `font`: the average width of the 52 Latin letters and the
  // line height, in device-independent pixels.
  explicit DialogUnits(const QFont& font);
  DialogUnits(double averageCharWidth, double charHeight)
      : charWidth_(averageCharWidth), charHeight_(charHeight) {}

  int X(int units) const;  // horizontal units to pixels
  int Y(int units) const;  // vertical units to pixels
  QSize Size(int widthUnits, int heightUnits) const { return {X(widthUnits), Y(heightUnits)}; }
  QRect Rect(const DialogRect& rect) const;

  double charWidth() const { return charWidth_; }
  double charHeight() const { return charHeight_; }

 private:
  double charWidth_;
  double charHeight_;
};

}  // namespace talvoret::ui
