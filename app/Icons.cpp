#include "app/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quelda::app {
namespace {

// A padlock on a blue disc.
QPixmap Padlock(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(41, 92, 180));
  p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
  QPen shackle(QColor(235, 235, 235), s * 0.09);
  p.setPen(shackle);
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(s * 0.33, s * 0.18, s * 0.34, s * 0.4), 0, 180 * 16);
  p.drawLine(QPointF(s * 0.33, s * 0.38), QPointF(s * 0.33, s * 0.48));
  p.drawLine(QPointF(s * 0.67, s * 0.38), QPointF(s * 0.67, s * 0.48));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 205, 60));
  p.drawRoundedRect(QRectF(s * 0.24, s * 0.45, s * 0.52, s * 0.36), s * 0.06, s * 0.06);
  p.setBrush(QColor(90, 60, 10));
  p.drawEllipse(QRectF(s * 0.46, s * 0.55, s * 0.08, s * 0.08));
  p.drawRect(QRectF(s * 0.485, s * 0.6, s * 0.03, s * 0.12));
  return pm;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(Padlock(size));
  return icon;
}

}  // namespace quelda::app
