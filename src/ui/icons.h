// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's pictures, drawn as SVG in src/ui/icons/ and compiled in as
// Qt resources: the application icon (resource 1), the five icons of the
// file list (resources 201 to 205, in the order up, folder, folder with
// description, file, file with description) and the about box's picture
// (resource 1200, 320 x 200). Loaded once at start-up.

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <array>

namespace talvoret::ui {

inline constexpr int kListIconCount = 5;
inline constexpr int kListIconSize = 16;
inline constexpr int kAboutPictureWidth = 320;
inline constexpr int kAboutPictureHeight = 200;

// The resource path of the SVG behind a resource number (1, 201-205, 1200);
// empty for an unknown number.
QString IconResource(int resource);

// An SVG resource drawn at `size` device-independent pixels for a screen of
// `devicePixelRatio`.
QPixmap RenderSvg(const QString& resource, QSize size, qreal devicePixelRatio = 1.0);

class Icons {
 public:
  explicit Icons(qreal devicePixelRatio = 1.0);

  const QIcon& application() const { return application_; }
  // The application icon drawn at `size` pixels.
  QPixmap ApplicationPixmap(int size) const;
  // List icon 0 to 4 (resources 201 to 205).
  const QPixmap& ListIcon(int index) const;
  const QPixmap& aboutPicture() const { return aboutPicture_; }

 private:
  qreal devicePixelRatio_;
  QIcon application_;
  std::array<QPixmap, kListIconCount> list_;
  QPixmap aboutPicture_;
};

}  // namespace talvoret::ui
