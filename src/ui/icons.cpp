// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/icons.h"

#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>

namespace talvoret::ui {

// Turns numbered SVG resources into pixmaps. The Icons constructor renders the list icons, the
// about picture and the application icon in advance, so painting a list row only reads a stored
// pixmap; ApplicationPixmap renders anew at each call.
QString IconResource(int resource) {
  switch (resource) {
    case 1:
      return QStringLiteral(":/icons/talvoret.svg");
    case 201:
      return QStringLiteral(":/icons/list-up.svg");
    case 202:
      return QStringLiteral(":/icons/list-folder.svg");
    case 203:
      return QStringLiteral(":/icons/list-folder-description.svg");
    case 204:
      return QStringLiteral(":/icons/list-file.svg");
    case 205:
      return QStringLiteral(":/icons/list-file-description.svg");
    case 1200:
      return QStringLiteral(":/icons/about.svg");
    default:
      return {};
  }
}

QPixmap RenderSvg(const QString& resource, QSize size, qreal devicePixelRatio) {
  // At a ratio of 2, a 16 x 16 icon gets 32 x 32 real pixels. Once the ratio is set, the painter
  // still works in 16 x 16 coordinates, which is why render() is given the plain size.
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  // A new pixmap's content is undefined until it is filled.
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(resource);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

Icons::Icons(qreal devicePixelRatio) : devicePixelRatio_(devicePixelRatio) {
  for (int size : {16, 24, 32, 48, 64, 128}) {
    application_.addPixmap(RenderSvg(IconResource(1), {size, size}, 1.0));
  }
  for (int i = 0; i < kListIconCount; ++i) {
    list_[i] = RenderSvg(IconResource(201 + i), {kListIconSize, kListIconSize}, devicePixelRatio);
  }
  aboutPicture_ =
      RenderSvg(IconResource(1200), {kAboutPictureWidth, kAboutPictureHeight}, devicePixelRatio);
}

QPixmap Icons::ApplicationPixmap(int size) const {
  return RenderSvg(IconResource(1), {size, size}, devicePixelRatio_);
}

const QPixmap& Icons::ListIcon(int index) const {
  // An index out of range gives the nearest icon: -1 the first, 5 the last.
  return list_[static_cast<size_t>(std::clamp(index, 0, kListIconCount - 1))];
}

}  // namespace talvoret::ui
