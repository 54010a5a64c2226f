// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/progress_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "platform/user_interaction.h"

namespace talvoret::ui {
namespace {

namespace ctl = platform::progress;

// Shows a running transfer: global figures, the current frame and the corrected errors, with two
// sliders for progress. The overall slider's position also supplies the percentage, which goes
// into the icon and caption while the window is minimised and is taken out again on restore. The
// cancel button, the close box and Escape all call onCancel and leave the window open, so closing
// it is up to its user.
const QString kCaption = QStringLiteral("Téléchargement en cours...");

}  // namespace

// Positions are thousandths and the division drops the remainder: 456 gives " 45%", 999 gives "
// 99%" and 1000 gives "100%". Padding to three digits keeps the text four characters long up to
// there.
QString FormatPercentage(uint16_t position) {
  return QString::asprintf("%3d%%", static_cast<unsigned>(position / 10));
}

ProgressWindow::ProgressWindow(QWidget* owner, const Icons& icons)
    : DialogWindow(owner, kCaption, {236, 196}), icons_(icons), title_(kCaption) {
  UseFixedSizeFrame(this, Qt::Window, true);
  setModal(false);
  const Qt::Alignment right = Qt::AlignRight;

  AddGroup(QStringLiteral("Informations globales"), {6, 4, 224, 76});
  AddLabel(QStringLiteral("Reçu:"), {12, 16, 26, 9});
  AddStatic(ctl::kReceived, QStringLiteral("1234567"), {38, 16, 34, 9}, right,
            QStringLiteral("Reçu:"));
  AddLabel(QStringLiteral("octets en"), {76, 16, 36, 9});
  AddStatic(ctl::kElapsed, QStringLiteral("1:23:45"), {112, 16, 30, 9}, right,
            QStringLiteral("octets en"));
  AddLabel(QStringLiteral("soit"), {146, 16, 18, 9});
  AddStatic(ctl::kRate, QStringLiteral("123456 octets/minute"), {38, 28, 140, 9}, Qt::AlignLeft,
            QStringLiteral("soit"));
  AddLabel(QStringLiteral("Reste:"), {12, 42, 26, 9});
  AddStatic(ctl::kRemaining, QStringLiteral("1234567"), {38, 42, 34, 9}, right,
            QStringLiteral("Reste:"));
  AddLabel(QStringLiteral("octets en"), {76, 42, 36, 9});
  AddStatic(ctl::kTimeLeft, QStringLiteral("1:23:45"), {112, 42, 30, 9}, right,
            QStringLiteral("environ"));
  AddLabel(QStringLiteral("environ"), {146, 42, 34, 9});
  overall_ = Place(ctl::kOverallSlider, new Slider, {12, 58, 212, 12},
                   QStringLiteral("Informations globales"));

  AddGroup(QStringLiteral("Trame en cours"), {6, 84, 224, 30});
  AddLabel(QStringLiteral("Trame numéro:"), {12, 98, 52, 9});
  AddStatic(ctl::kFrameSlot, QStringLiteral("15"), {64, 98, 12, 9}, right,
            QStringLiteral("Trame numéro:"));
  AddLabel(QStringLiteral("Taille:"), {82, 98, 24, 9});
  AddStatic(ctl::kFrameLength, QStringLiteral("1234"), {106, 98, 20, 9}, Qt::AlignLeft,
            QStringLiteral("Taille:"));
  AddLabel(QStringLiteral("octets"), {126, 98, 26, 9});
  frame_ = Place(ctl::kFrameSlider, new Slider, {156, 99, 68, 8}, QStringLiteral("Trame en cours"));

  AddGroup(QStringLiteral("Erreurs (corrigées)"), {6, 118, 224, 54});
  AddListBox(ctl::kErrorList, {12, 130, 212, 38}, QStringLiteral("Erreurs (corrigées)"));

  QPushButton* cancel = AddButton(kCancelButton, QStringLiteral("Annuler"), {93, 177, 50, 14});
  QObject::connect(cancel, &QPushButton::clicked, this, [this] {
    if (onCancel) onCancel();
  });
  // Just the overall slider is hooked up, since the percentage comes from it and not from the
  // frame slider.
  overall_->onMinimisedChange = [this] { ShowMinimisedState(); };
}

// Returns null for an id other than the two sliders'.
Slider* ProgressWindow::slider(int id) const {
  if (id == ctl::kOverallSlider) return overall_;
  if (id == ctl::kFrameSlider) return frame_;
  return nullptr;
}

// title_ keeps the bare title, without percentage, so that restoring the window can put it back.
void ProgressWindow::SetTitle(const QString& title) {
  title_ = title;
  if (isMinimized()) {
    ShowMinimisedState();
  } else {
    setWindowTitle(title_);
  }
}

QString ProgressWindow::Percentage() const { return FormatPercentage(overall_->position()); }

QPixmap ProgressWindow::MinimisedIcon(int size) const {
  QPixmap pixmap = icons_.ApplicationPixmap(size);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  font.setBold(true);
  // The text scales with the icon: at size 64 the digits are 16 pixels high and the outline pen is
  // 4 wide.
  font.setPixelSize(size / 4);
  QPainterPath text;
  const QFontMetrics metrics(font);
  const QString percentage = Percentage();
  // Bottom centre, the baseline lifted by the descent so the digits sit on
  // the bottom edge.
  const int x = (size - metrics.horizontalAdvance(percentage)) / 2;
  text.addText(x, size - metrics.descent(), font, percentage);
  // Outlined so that it reads on any part of the icon.
  painter.strokePath(text, QPen(Qt::black, size / 16.0));
  // Filled after the stroke, which straddles the contour: the white covers the inner half of the
  // black and leaves the digits at full weight.
  painter.fillPath(text, Qt::white);
  return pixmap;
}

// Position 453 moving to 456 keeps " 45%" and the icon; 460 draws a new one. The caption is set
// either way, because SetTitle may have changed title_ while the percentage stood still.
void ProgressWindow::ShowMinimisedState() {
  // The bar moves by thousandths, the percentage by hundredths: the icon is
  // drawn again only when its text changes.
  const QString percentage = Percentage();
  if (percentage != minimisedPercentage_) {
    minimisedPercentage_ = percentage;
    setWindowIcon(QIcon(MinimisedIcon()));
  }
  setWindowTitle(percentage.trimmed() + u' ' + title_);
}

void ProgressWindow::changeEvent(QEvent* event) {
  DialogWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  if (isMinimized()) {
    ShowMinimisedState();
  } else {
    // Forgetting the percentage forces a new drawing at the next minimising. Otherwise, with the
    // transfer still at the same percentage, the plain application icon set below would stay.
    minimisedPercentage_.clear();
    setWindowIcon(icons_.application());
    setWindowTitle(title_);
  }
}

// The event is refused so that the window stays up while onCancel deals with the transfer.
void ProgressWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (onCancel) onCancel();
}

// Replaces QDialog's reject, which would hide the window while the transfer went on.
void ProgressWindow::reject() {
  if (onCancel) onCancel();
}

}  // namespace talvoret::ui
