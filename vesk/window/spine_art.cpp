/*
 * Paints the spines from firstRunSpines side by side, left to right, in a widget of fixed size.
 */
#include "vesk/window/spine_art.h"

#include "vesk/window/import_texts.h"

#include <QPainter>

namespace vesk::window {

SpineArt::SpineArt(QWidget* parent) : QWidget(parent) {
  setFixedSize(144, 104);
  setAccessibleName(QString());
}

void SpineArt::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  double x = 0;
  for (const Spine& spine : firstRunSpines()) {
    p.setBrush(QColor::fromRgb(spine.color));
    // Y grows downward, so this top edge stands the spine on the widget's bottom edge.
    p.drawRoundedRect(QRectF(x, height() - spine.height, spine.width, spine.height), 2, 2);
    x += spine.width + kSpineGap;
  }
}

}  // namespace vesk::window
