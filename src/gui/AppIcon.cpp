/*
 * Paints the program's icon with vector shapes at a few fixed sizes and hands them to Qt as one
 * icon. Every size is drawn from the shapes anew, so small ones are not shrunken bitmaps.
 */
#include "AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tolmira {

namespace {

// Draws on the 64 x 64 grid of the SVG.
QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  // A new pixmap's content is undefined until it is filled.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // At size 16 the factor is 0.25: the 60-unit square becomes 15 pixels wide.
  painter.scale(size / 64.0, size / 64.0);

  const QColor blue(0x2b, 0x4c, 0x6f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(blue);
  painter.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);

  QPainterPath wave(QPointF(8, 24));
  wave.cubicTo(14, 8, 20, 8, 26, 24);
  wave.cubicTo(32, 40, 38, 40, 44, 24);
  wave.cubicTo(50, 8, 52, 10, 56, 18);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0xf4, 0xc5, 0x42), 4, Qt::SolidLine, Qt::RoundCap));
  painter.drawPath(wave);

  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xf5, 0xf5, 0xf0));
  painter.drawRoundedRect(QRectF(8, 36, 48, 20), 2, 2);
  painter.setPen(QPen(blue, 1.5));
  for (int x = 16; x <= 48; x += 8) painter.drawLine(QLineF(x, 36, x, 56));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1b, 0x1b, 0x1b));
  // Each is 6 wide and centred on a line: 13 + 3 = 16. The line at 32 gets none.
  for (int x : {13, 21, 37, 45}) painter.drawRect(QRectF(x, 36, 6, 12));
  return pixmap;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) icon.addPixmap(DrawIcon(size));
  return icon;
}

}  // namespace tolmira
