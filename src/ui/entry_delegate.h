// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Draws the entries of list 105 as the main window's design does: the row's
// icon at the left edge, its name 16 pixels further and its extension at 88,
// on rows 13 pixels high, selection in the highlight colours and the focus
// rectangle. At larger fonts and on dense screens the row and the offsets
// grow with the font. Each entry is drawn from the browsing model's rows
// (RowIcon), never from the catalogue.

#include <QStyledItemDelegate>

#include "app/application.h"
#include "ui/icons.h"

namespace talvoret::ui {

// Pixels of the design at the normal font size.
inline constexpr int kEntryNameOffset = 16;
inline constexpr int kEntryExtensionOffset = 88;

class EntryDelegate final : public QStyledItemDelegate {
 public:
  EntryDelegate(const app::Application& application, const Icons& icons, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // How much the design's pixels grow with `font` (1 at the normal size).
  static double Scale(const QFont& font);

 private:
  const app::Application& application_;
  const Icons& icons_;
};

}  // namespace talvoret::ui
