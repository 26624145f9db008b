#include "vesk/window/focus_ring.h"

#include <QPainter>

namespace vesk::window {

void paintFocusRing(QPainter& painter, const QRectF& shape, double radius, const QPalette& palette, double width) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(palette.color(QPalette::Active, QPalette::Highlight), width));
  painter.drawRoundedRect(shape, radius, radius);
  painter.restore();
}

}  // namespace vesk::window
