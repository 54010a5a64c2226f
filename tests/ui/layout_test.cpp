// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog units, centring on the desktop, and the pictures drawn for the
// program.

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QScreen>
#include <set>

#include "ui/about_box.h"
#include "ui/dialog_units.h"
#include "ui/dialog_window.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"

namespace talvoret::ui {
namespace {

// Checks the geometry and the drawn pictures of real widgets: conversion from dialog units to
// pixels, centring on the screen, and icon pixmaps. Expected window sizes are worked out with the
// units of the window under test, so the checks do not depend on the font installed. Pictures are
// judged by size, by opaque pixel count and by raw bytes, not against stored images.
TEST(DialogUnits, AreQuartersAndEighthsOfTheFontsCharacterCell) {
  const DialogUnits units(6.0, 13.0);
  EXPECT_EQ(units.X(4), 6);
  EXPECT_EQ(units.Y(8), 13);
  // 236 units are 236 * 6 / 4 = 354 pixels; 196 units are 196 * 13 / 8 = 318.5, which has to come
  // out as 319.
  EXPECT_EQ(units.Size(236, 196), QSize(354, 319));
  // Edges are converted, so that two neighbours stay adjacent.
  const QRect left = units.Rect({0, 0, 3, 3});
  // The shared edge at 3 units falls on 4.5 pixels, so rounding matters here. QRect::right() is
  // the last column inside the rectangle, hence the + 1 below.
  const QRect right = units.Rect({3, 0, 3, 3});
  EXPECT_EQ(left.right() + 1, right.left());
}

TEST(DialogUnits, KeepTheDesignsProportionsAtAnyFontSize) {
  QFont small = QFont();
  small.setPixelSize(10);
  QFont large = small;
  large.setPixelSize(20);
  const DialogUnits a(small), b(large);
  EXPECT_GT(a.charWidth(), 0);
  // Doubling the pixel size should double the cell; the margin of 0.25 leaves room for font
  // metrics that do not scale exactly.
  EXPECT_NEAR(b.charWidth() / a.charWidth(), 2.0, 0.25);
  EXPECT_NEAR(b.charHeight() / a.charHeight(), 2.0, 0.25);

  MainWindow window;
  EXPECT_EQ(window.size(), window.units().Size(356, 231));
  Icons icons;
  ProgressWindow progress(nullptr, icons);
  EXPECT_EQ(progress.size(), progress.units().Size(236, 196));
  // Controls within a pixel of their size: their edges are rounded.
  auto near = [](QSize a, QSize b) {
    return std::abs(a.width() - b.width()) <= 1 && std::abs(a.height() - b.height()) <= 1;
  };
  EXPECT_TRUE(near(progress.controls().Widget(205)->size(), progress.units().Size(212, 12)));
  EXPECT_TRUE(near(progress.controls().Widget(209)->size(), progress.units().Size(68, 8)));
}

TEST(CentreOnDesktop, EveryDialogOpensInTheMiddleOfTheScreen) {
  Icons icons;
  AboutBox about(icons);
  DialogWindow dialog(nullptr, QStringLiteral("Exemple"), {120, 60});
  for (QWidget* window : {static_cast<QWidget*>(&about), static_cast<QWidget*>(&dialog)}) {
    // Shown first, because the frame and the final position are those of a window on the screen.
    // One pixel of slack covers the integer centre of a QRect.
    window->show();
    const QRect screen = window->screen()->geometry();
    const QRect frame = window->frameGeometry();
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);
  }
}

TEST(Icons, EveryPictureIsDrawnAndTheListIconsDiffer) {
  for (int resource : {1, 201, 202, 203, 204, 205, 1200}) {
    EXPECT_FALSE(IconResource(resource).isEmpty()) << resource;
  }
  EXPECT_TRUE(IconResource(7).isEmpty());
  Icons icons;
  std::set<QByteArray> distinct;
  // Counts pixels with an alpha above 0, so half-transparent edges count as drawn.
  auto opaquePixels = [](const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).alpha() > 0;
    }
    return count;
  };
  for (int i = 0; i < kListIconCount; ++i) {
    const QPixmap& icon = icons.ListIcon(i);
    EXPECT_EQ(icon.size(), QSize(kListIconSize, kListIconSize));
    EXPECT_GT(opaquePixels(icon), 30) << i;
    const QImage image = icon.toImage();
    // QByteArray copies the pixels, so the set does not refer to the image of this turn. Two icons
    // with identical pixels would collapse into one entry and make the count below fall short.
    distinct.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()),
                               static_cast<qsizetype>(image.sizeInBytes())));
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kListIconCount));
  EXPECT_EQ(icons.aboutPicture().size(), QSize(kAboutPictureWidth, kAboutPictureHeight));
  // The count equals the area, so no pixel of this picture may be fully transparent.
  EXPECT_EQ(opaquePixels(icons.aboutPicture()), kAboutPictureWidth * kAboutPictureHeight);
  EXPECT_GT(opaquePixels(icons.ApplicationPixmap(32)), 400);
  EXPECT_FALSE(icons.application().isNull());
}

}  // namespace
}  // namespace talvoret::ui
