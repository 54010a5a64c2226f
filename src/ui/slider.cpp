// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/slider.h"

#include <QPainter>
#include <algorithm>

namespace talvoret::ui {

Slider::Slider(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::ArrowCursor);
}

int Slider::BarWidth(uint16_t position, int width) {
  return static_cast<int>(static_cast<int32_t>(position) * width / 1000);
}

QRect Slider::ChangedBand(uint16_t from, uint16_t to, int width, int height) {
  const uint16_t lo = std::min(from, to);
  const uint16_t hi = std::max(from, to);
  const int left = BarWidth(lo, width) - 1;
  const int right = BarWidth(hi, width);
  return QRect(QPoint(left, 0), QPoint(right, height - 1));
}

void Slider::SetPosition(uint16_t position) {
  const uint16_t old = position_;
  position_ = position;
  // Invalidated even while minimised: the toolkit keeps the band to paint
  // until the window is shown again, where the screen would otherwise keep
  // the bar as it was when the window was minimised.
  update(ChangedBand(old, position, width(), height()));
  if (window()->isMinimized() && onMinimisedChange) onMinimisedChange();
}

void Slider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect whole = rect();
  painter.fillRect(whole, Qt::white);
  painter.setPen(Qt::black);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(whole.adjusted(0, 0, -1, -1));
  const int bar = BarWidth(position_, whole.width());
  if (bar <= 0) return;
  // Clipped by the control's edges beyond 1000.
  const QRect fill(whole.left(), whole.top(), std::min(bar, whole.width()), whole.height());
  painter.fillRect(fill, QColor(128, 128, 128));
  painter.drawRect(fill.adjusted(0, 0, -1, -1));
}

}  // namespace talvoret::ui
