// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/about_box.h"

#include <QLabel>
#include <algorithm>

namespace talvoret::ui {

AboutBox::AboutBox(const Icons& icons)
    : DialogWindow(nullptr, QString::fromUtf8(kProgramCaption), {204, 224}) {
  // A caption and a system menu; no box to close, minimise or maximise it.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint);
  setModal(false);
  // The picture keeps its 320 x 200 pixels; the box grows if the font is so
  // small that it would not hold it.
  const int margin = units().X(6);
  const int width = std::max(this->width(), kAboutPictureWidth + 2 * margin);
  const int pictureTop = units().Y(6);
  auto* picture = new QLabel;
  picture->setPixmap(icons.aboutPicture());
  picture->setFrameStyle(QFrame::Box | QFrame::Plain);
  picture->setLineWidth(1);
  Place(kAboutPicture, picture, {}, QStringLiteral("Talvoret Windows"));
  picture->setGeometry((width - kAboutPictureWidth - 2) / 2, pictureTop, kAboutPictureWidth + 2,
                       kAboutPictureHeight + 2);

  const QStringList lines = {
      QStringLiteral("Talvoret Windows version 1.1.2"),
      QStringLiteral("Logiciel de téléchargement pour le 3615 MIRVO."),
      QStringLiteral("Catalogue, téléchargement et reprise des fichiers"),
      QStringLiteral("par Minitel, modem ou liaison directe."),
  };
  // The texts fill the rest of the box, centred in their frame.
  const int frameTop = picture->geometry().bottom() + units().Y(6);
  const int lineHeight = units().Y(10);
  const int height =
      std::max(this->height(),
               frameTop + lineHeight * static_cast<int>(lines.size()) + units().Y(8) + margin);
  const int frameHeight = height - margin - frameTop;
  auto* frame = new QFrame(this);
  frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  frame->setGeometry(margin, frameTop, width - 2 * margin, frameHeight);
  const int textTop = frameTop + (frameHeight - lineHeight * static_cast<int>(lines.size())) / 2;
  for (int i = 0; i < lines.size(); ++i) {
    auto* text = new QLabel(lines[i], this);
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setGeometry(margin, textTop + i * lineHeight, width - 2 * margin, lineHeight);
  }
  setFixedSize(width, height);
}

}  // namespace talvoret::ui
