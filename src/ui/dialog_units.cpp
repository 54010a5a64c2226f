// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialog_units.h"

#include <QFontMetricsF>
#include <cmath>

namespace talvoret::ui {
namespace {

// Measures a font once, at construction, and turns dialog units into whole pixels from those two
// base sizes.
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetricsF metrics(font);
  // The divisor is the number of letters in kLetters and must change with it.
  charWidth_ = metrics.horizontalAdvance(QString::fromLatin1(kLetters)) / 52.0;
  charHeight_ = metrics.height();
}

int DialogUnits::X(int units) const {
  return static_cast<int>(std::lround(units * charWidth_ / 4.0));
}

int DialogUnits::Y(int units) const {
  return static_cast<int>(std::lround(units * charHeight_ / 8.0));
}

QRect DialogUnits::Rect(const DialogRect& rect) const {
  // Edges are converted, not the sizes, so that neighbours stay adjacent.
  const int left = X(rect.x);
  const int top = Y(rect.y);
  // At an average width of 6, x 1 and width 1 give the edges 2 (1.5 rounded up) and 3, so the
  // width is 1, though X(1) alone is 2.
  return {left, top, X(rect.x + rect.width) - left, Y(rect.y + rect.height) - top};
}

}  // namespace talvoret::ui
