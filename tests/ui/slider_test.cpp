// SPDX-License-Identifier: GPL-3.0-or-later
// The bar control: what it paints for a position, and the band a change of
// position repaints.

#include "ui/slider.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <vector>

namespace talvoret::ui {
namespace {

// Compares pictures and rectangles of a 200 by 12 bar with values worked out by hand. Columns
// turns a grab of the control into one colour per column, so a test can name the exact column
// where the fill ends. PaintRecorder, installed as an event filter, collects the rectangles the
// control is asked to paint. A fill is position thousandths of the width, rounded down: 500 gives
// 100 columns.
constexpr int kWidth = 200;
constexpr int kHeight = 12;
const QColor kGrey(128, 128, 128);

// The colour of each column along the middle row.
std::vector<QColor> Columns(Slider& slider) {
  // grab() renders the whole widget afresh, shown or not, so this picture cannot reveal a band
  // that was left unpainted.
  const QImage image = slider.grab().toImage();
  std::vector<QColor> columns;
  for (int x = 0; x < image.width(); ++x) columns.push_back(image.pixelColor(x, kHeight / 2));
  return columns;
}

TEST(Slider, PaintsTheFillOfItsPosition) {
  struct Case {
    uint16_t position;
    int greyUpTo;  // columns 1..greyUpTo-2 grey, frame at greyUpTo-1; 0: no bar
  };
  const Case cases[] = {{0, 0}, {500, 100}, {1000, 200}, {1500, 200}, {1, 0}, {999, 199}};
  Slider slider;
  slider.resize(kWidth, kHeight);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    slider.SetPosition(c.position);
    EXPECT_EQ(slider.position(), c.position) << "kept as given";
    const std::vector<QColor> columns = Columns(slider);
    ASSERT_EQ(columns.size(), static_cast<size_t>(kWidth));
    EXPECT_EQ(columns.front(), QColor(Qt::black));
    EXPECT_EQ(columns.back(), QColor(Qt::black));
    // Position 999 gives 999 * 200 / 1000 = 199: grey up to column 197, frame at 198. A full bar
    // ends on column 199, outside this loop, and position 1 rounds down to no bar.
    for (int x = 1; x < kWidth - 1; ++x) {
      QColor expected = Qt::white;
      if (x < c.greyUpTo - 1) expected = kGrey;
      if (x == c.greyUpTo - 1) expected = Qt::black;
      ASSERT_EQ(columns[x], expected) << "column " << x;
    }
  }
}

class PaintRecorder : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted.push_back(static_cast<QPaintEvent*>(event)->rect());
    // False passes the event on, so the slider still paints.
    return false;
  }
  std::vector<QRect> painted;
};

TEST(Slider, AChangeRepaintsOnlyTheBandBetweenTheTwoEnds) {
  // The bars are 140 and 60 columns long. The band starts at 60 - 1 = 59, where the shorter bar's
  // black end appears or disappears.
  EXPECT_EQ(Slider::ChangedBand(700, 300, kWidth, kHeight), QRect(QPoint(59, 0), QPoint(140, 11)));
  EXPECT_EQ(Slider::ChangedBand(300, 700, kWidth, kHeight), QRect(QPoint(59, 0), QPoint(140, 11)));
  EXPECT_EQ(Slider::BarWidth(333, 212), 70);
  EXPECT_EQ(Slider::BarWidth(65535, 212), 13893) << "computed in 32 bits";

  QWidget window;
  auto* slider = new Slider(&window);
  slider->setGeometry(10, 10, kWidth, kHeight);
  window.show();
  slider->SetPosition(700);
  QCoreApplication::processEvents();
  // Installed after the first full paint, which would not fit in the band.
  PaintRecorder recorder;
  slider->installEventFilter(&recorder);
  slider->SetPosition(300);
  QCoreApplication::processEvents();
  ASSERT_FALSE(recorder.painted.empty());
  for (const QRect& rect : recorder.painted) {
    EXPECT_TRUE(QRect(QPoint(59, 0), QPoint(140, 11)).contains(rect))
        << rect.x() << "," << rect.width();
  }
  const std::vector<QColor> columns = Columns(*slider);
  EXPECT_EQ(columns[58], kGrey);
  EXPECT_EQ(columns[59], QColor(Qt::black));
  EXPECT_EQ(columns[60], QColor(Qt::white)) << "the shorter fill";
}

}  // namespace
}  // namespace talvoret::ui
