#include "vesk/readerviews/capacity_bar.h"

#include "vesk/window/palette.h"

#include <QPainter>
#include <QPainterPath>

namespace vesk::readerviews {

CapacityBar::CapacityBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(6);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CapacityBar::set(const Capacity& capacity) {
  capacity_ = capacity;
  update();
}

void CapacityBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF all(rect());
  QPainterPath capsule;
  capsule.addRoundedRect(all, all.height() / 2, all.height() / 2);
  p.setClipPath(capsule);
  p.fillRect(all, window::paletteColor(window::PaletteColor::line));
  const double w = all.width();
  const double base = clampFraction(capacity_.base) * w;
  p.fillRect(QRectF(0, 0, base, all.height()), window::paletteColor(window::PaletteColor::ink));
  QColor green = window::paletteColor(window::PaletteColor::green);
  green.setAlphaF(0.55);
  p.fillRect(QRectF(base, 0, clampFraction(capacity_.added) * w, all.height()), green);
}

}  // namespace vesk::readerviews
