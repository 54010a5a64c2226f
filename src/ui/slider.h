// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's own bar control (class SLIDER): a position in thousandths of
// the full bar, 0 empty to 1000 full. Values above 1000 are kept as they
// are; the fill is then clipped by the control's edges.
//
// Painting: white fill and black one-pixel frame over the whole control,
// then a grey bar framed in black whose width is position x width / 1000
// (truncated). A change of position repaints only the band between the old
// and the new end of the bar; while the window is minimised that band waits
// for the window to be restored, and the control asks its window to redraw
// its minimised form (onMinimisedChange).

#include <QWidget>
#include <cstdint>
#include <functional>

namespace talvoret::ui {

class Slider final : public QWidget {
 public:
  explicit Slider(QWidget* parent = nullptr);

  uint16_t position() const { return position_; }
  void SetPosition(uint16_t position);

  // The band that a change from `from` to `to` repaints, in a control of
  // width `width` (pixels): from min x - 1 to max x, over the full height.
  static QRect ChangedBand(uint16_t from, uint16_t to, int width, int height);
  // The right edge of the bar (exclusive) for `position` in a control of
  // width `width`.
  static int BarWidth(uint16_t position, int width);

  // Runs at each change while the slider's window is minimised.
  std::function<void()> onMinimisedChange;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  uint16_t position_ = 0;
};

}  // namespace talvoret::ui
