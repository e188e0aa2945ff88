/*
 * Paints a fixed-height band with a bold caption over a one-line comment, on a gradient drawn from
 * the palette.
 */
#include "app/PageHeader.h"

#include <QLinearGradient>
#include <QPainter>

namespace quelda::app {

TPageHeader::TPageHeader(const QString& caption, const QString& comment, QWidget* parent)
    : QWidget(parent), fCaption(caption), fComment(comment) {
  setFixedHeight(kHeight);
  // Ignored horizontally, so a long comment never widens the page; it is elided instead.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setAccessibleName(caption);
  setAccessibleDescription(comment);
}

void TPageHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient g(0, 0, 0, height());
  g.setColorAt(0, palette().color(QPalette::Highlight));
  g.setColorAt(1, palette().color(QPalette::Base));
  p.fillRect(rect(), g);

  QFont bold = font();
  bold.setBold(true);
  const QColor text = palette().color(QPalette::HighlightedText);
  p.setPen(text);
  p.setFont(bold);
  const QFontMetrics bm(bold);
  p.drawText(QPoint(12, 8 + bm.ascent()), fCaption);
  p.setFont(font());
  p.setPen(palette().color(QPalette::Text));
  const QFontMetrics fm(font());
  // The comment line sits 6 px below the caption's full height, indented to 24 px, and is cut with
  // an ellipsis to the width minus 30.
  p.drawText(QRect(24, 8 + bm.height() + 6, width() - 30, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             fm.elidedText(fComment, Qt::ElideRight, width() - 30));
}

}  // namespace quelda::app
