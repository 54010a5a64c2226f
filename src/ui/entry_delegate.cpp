// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/entry_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "ui/main_window.h"

namespace talvoret::ui {

// Paints each list row from what the application reports for its row number at that moment, so a
// repaint shows the current state and the item's own text is not used. The row height, the icon
// and the text offsets all take their factor from Scale, which keeps them in step. The application
// and the icons are held by reference and must outlive the delegate.
EntryDelegate::EntryDelegate(const app::Application& application, const Icons& icons,
                             QObject* parent)
    : QStyledItemDelegate(parent), application_(application), icons_(icons) {}

// A font lower than the design's row gives 1, so rows do not shrink below it. A font 26 pixels
// high gives 2, which puts the extension at 176.
double EntryDelegate::Scale(const QFont& font) {
  // The design's rows of 13 pixels held a line of its 8-point font.
  return std::max(1.0, QFontMetricsF(font).height() / kEntryHeight);
}

QSize EntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const double scale = Scale(option.font);
  return {option.rect.width(), static_cast<int>(std::lround(kEntryHeight * scale))};
}

void EntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  const QRect rect = option.rect;
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  const QPalette& palette = option.palette;
  // The view goes on using this painter for other rows, so the pen and font set below must be
  // undone by restore().
  painter->save();
  painter->fillRect(rect, selected ? palette.highlight() : palette.base());
  painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
  painter->setFont(option.font);

  const double scale = Scale(option.font);
  const app::RowLook look = application_.MainWindowRow(index.row());
  // A negative slot means a row without icon; its text keeps the same offset.
  if (look.iconSlot >= 0) {
    // The row height is the limit: in a row 13 high the 16-pixel icon is drawn 13 x 13.
    const int side = std::min(rect.height(), static_cast<int>(std::lround(kListIconSize * scale)));
    painter->drawPixmap(QRect(rect.left(), rect.top(), side, side), icons_.ListIcon(look.iconSlot));
  }
  const QRect nameRect(rect.left() + static_cast<int>(std::lround(kEntryNameOffset * scale)),
                       rect.top(), rect.width(), rect.height());
  const QRect extRect(rect.left() + static_cast<int>(std::lround(kEntryExtensionOffset * scale)),
                      rect.top(), rect.width(), rect.height());
  painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(look.name));
  painter->drawText(extRect, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(look.ext));

  if ((option.state & QStyle::State_HasFocus) != 0) {
    QStyleOptionFocusRect focus;
    // Copies only the fields common to all style options, the rectangle among them, so the
    // specific ones are set after it.
    focus.QStyleOption::operator=(option);
    focus.rect = rect;
    focus.backgroundColor = selected ? palette.highlight().color() : palette.base().color();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  }
  painter->restore();
}

}  // namespace talvoret::ui
