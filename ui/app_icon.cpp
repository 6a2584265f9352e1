#include "ui/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap Drawn(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 32.0, size / 32.0);
  // The chip: a rounded square with two pins on each side.
  painter.setPen(QPen(QColor(0x25, 0x3b, 0x56), 1.5));
  for (const int y : {11, 21}) {
    painter.drawLine(QPointF(1, y), QPointF(5, y));
    painter.drawLine(QPointF(27, y), QPointF(31, y));
  }
  painter.setBrush(QColor(0x2f, 0x6f, 0xb3));
  painter.drawRoundedRect(QRectF(5, 4, 22, 24), 4, 4);
  // The waveform: one period of a damped oscillation across the chip.
  QPainterPath wave;
  wave.moveTo(7, 16);
  wave.cubicTo(9, 6, 12, 6, 14, 16);
  wave.cubicTo(16, 24, 18, 24, 20, 16);
  wave.cubicTo(21.5, 11, 23, 11, 25, 16);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0xff, 0xc8, 0x3d), 2.2, Qt::SolidLine, Qt::RoundCap));
  painter.drawPath(wave);
  return pixmap;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(Drawn(size));
  return icon;
}
