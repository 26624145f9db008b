/*
 * Paints rounded boxes, and wraps one content widget in such a box as a card, whose colours are
 * looked up at paint time so that a change of appearance needs only a repaint.
 */
#include "vesk/window/card.h"

#include "vesk/window/appearance.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vesk::window {

void paintRoundedBox(QPainter& p, const QRectF& rect, double radius, const QColor& fill, const QColor& outline,
                     double outlineWidth) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(rect, radius, radius);
  if (outline.isValid() && outlineWidth > 0) {
    // A pen straddles its path, so the path moves in by half the stroke: at width 1 and radius 12
    // that is 0.5 on each side, with a radius of 11.5.
    const double h = outlineWidth / 2;
    p.setPen(QPen(outline, outlineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect.adjusted(h, h, -h, -h), radius - h, radius - h);
  }
  p.restore();
}

Card::Card(double padding, QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
  auto* layout = new QVBoxLayout(this);
  const int m = qRound(padding);
  layout->setContentsMargins(m, m, m, m);
  layout->addWidget(content);
  connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void Card::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintRoundedBox(p, QRectF(rect()), 12, paletteColor(PaletteColor::card), paletteColor(PaletteColor::line));
}

}  // namespace vesk::window
