/*
 * Paints a tilted face from vector shapes laid out on a 120 by 120 design grid, and offers it as a
 * widget too. The solid shapes are filled into a transparent layer, the features are rubbed out of
 * it, and the finished layer goes onto the caller's painter. The drawing helpers set pen and brush
 * but not the composition mode, so the order of calls decides what is ink and what is hole. The
 * widget adds the size, the tint and the asleep flag.
 */
#include "vesk/shell/vesk_mark.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace vesk::shell {
namespace {

// Coordinates are design units, mirrored about x = 60 except in the tongue. Outline, ears and
// tongue are closed for filling; the others are open lines for a pen.
struct MarkShapes {
  QPainterPath outline, ears, earLines, closedEyes, nose, muzzle, mouth, tongue;
};

// Built once and shared: the shapes never change, only the transform does.
const MarkShapes& shapes() {
  static const MarkShapes s = [] {
    MarkShapes m;
    QPainterPath& o = m.outline;
    o.moveTo(60, 23);
    o.cubicTo(80, 23, 95, 29, 100, 42);
    o.cubicTo(105, 56, 108, 73, 103, 86);
    o.cubicTo(97, 99, 80, 104, 60, 104);
    o.cubicTo(40, 104, 23, 99, 17, 86);
    o.cubicTo(12, 73, 15, 56, 20, 42);
    o.cubicTo(25, 29, 40, 23, 60, 23);
    o.closeSubpath();

    QPainterPath& e = m.ears;
    e.moveTo(71, 31);
    e.quadTo(88, 24, 104, 30);
    e.quadTo(110, 32, 109, 38);
    e.lineTo(103, 59);
    e.quadTo(90, 45, 71, 31);
    e.closeSubpath();
    e.moveTo(49, 31);
    e.quadTo(32, 24, 16, 30);
    e.quadTo(10, 32, 11, 38);
    e.lineTo(17, 59);
    e.quadTo(30, 45, 49, 31);
    e.closeSubpath();

    m.earLines.moveTo(102, 56);
    m.earLines.quadTo(92, 45, 80, 36);
    m.earLines.moveTo(18, 56);
    m.earLines.quadTo(28, 45, 40, 36);

    m.closedEyes.moveTo(27, 57);
    // The control point lies twice as deep as the curve: the arc starts at y = 57, aims for 67 and
    // reaches 62 in its middle.
    m.closedEyes.quadTo(38, 67, 49, 57);
    m.closedEyes.moveTo(71, 57);
    m.closedEyes.quadTo(82, 67, 93, 57);

    m.nose.moveTo(49, 71);
    m.nose.quadTo(60, 63, 71, 71);

    m.muzzle.moveTo(54, 77);
    m.muzzle.lineTo(56.5, 79);
    m.muzzle.moveTo(66, 77);
    m.muzzle.lineTo(63.5, 79);
    m.muzzle.moveTo(60, 83);
    m.muzzle.lineTo(60, 87);

    m.mouth.moveTo(48, 87);
    m.mouth.quadTo(54, 93, 60, 87);
    m.mouth.quadTo(66, 93, 72, 87);

    QPainterPath& t = m.tongue;
    t.moveTo(62, 90);
    t.lineTo(71, 90);
    t.lineTo(71, 96);
    t.quadTo(71, 101, 66.5, 101);
    t.quadTo(62, 101, 62, 96);
    t.closeSubpath();
    return m;
  }();
  return s;
}

// The width is in design units and grows with the painter's scale: 2 units are 4 px on a 240 px
// mark.
QPen roundPen(const QColor& color, qreal width) {
  QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  pen.setMiterLimit(10);
  return pen;
}

// The brush is cleared because one left by a fill would fill these open paths as well.
void strokePath(QPainter& p, const QPainterPath& path, const QPen& pen) {
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

void fillPath(QPainter& p, const QPainterPath& path, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(path);
}

void fillEllipse(QPainter& p, const QRectF& r, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(r);
}

}  // namespace

void paintVeskMark(QPainter& painter, const QRectF& target, const QColor& foreground, bool asleep) {
  // An empty target would give a null image, which can't be painted on.
  if (target.width() <= 0 || target.height() <= 0) return;
  const MarkShapes& s = shapes();

  // A layer of its own, so erasing cuts through the mark only and never through the background.
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Rounded up so that a fractional size isn't cut off: 24.5 at a ratio of 1.5 is 36.75, which
  // takes 37 pixels.
  const QSize pixels(int(std::ceil(target.width() * dpr)), int(std::ceil(target.height() * dpr)));
  QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(target.width() / 120.0, target.height() / 120.0);
    // Transforms reach a point in reverse order of the calls: (60, 64) moves to the origin, the
    // face turns 7 degrees counter-clockwise, moves back, and is scaled last.
    p.translate(60, 64);
    p.rotate(-7);
    p.translate(-60, -64);

    // DestinationOut looks only at the source's alpha, so any opaque colour would do.
    const QColor erase(Qt::black);
    fillPath(p, s.outline, foreground);
    fillPath(p, s.ears, foreground);
    strokePath(p, s.ears, roundPen(foreground, 2));

    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    strokePath(p, s.earLines, roundPen(erase, 2.8));
    if (asleep) {
      strokePath(p, s.closedEyes, roundPen(erase, 3.2));
    } else {
      // The hole has radius 12 about (38, 58), the pupil 8.6 about (41, 59). The centres are about
      // 3.2 apart, and 3.2 + 8.6 is under 12, so the pupil stays inside the hole.
      fillEllipse(p, QRectF(26, 46, 24, 24), erase);
      fillEllipse(p, QRectF(70, 46, 24, 24), erase);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      fillEllipse(p, QRectF(32.4, 50.4, 17.2, 17.2), foreground);
      fillEllipse(p, QRectF(76.4, 50.4, 17.2, 17.2), foreground);
      p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
      fillEllipse(p, QRectF(36, 53.5, 5, 5), erase);
      fillEllipse(p, QRectF(80, 53.5, 5, 5), erase);
    }
    strokePath(p, s.nose, roundPen(erase, 3));
    strokePath(p, s.muzzle, roundPen(erase, 2.6));
    strokePath(p, s.mouth, roundPen(erase, 2.8));
    fillPath(p, s.tongue, erase);

    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPen line(foreground, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    line.setMiterLimit(10);
    p.setPen(line);
    p.drawLine(QPointF(66.5, 92), QPointF(66.5, 97));
  }
  painter.drawImage(target.topLeft(), layer);
}

// A negative size counts as 0. The widget's side is rounded up, 24.5 to 25, while size_ keeps the
// exact value for painting.
VeskMark::VeskMark(qreal size, bool asleep, QWidget* parent)
    : QWidget(parent), size_(size < 0 ? 0 : size), asleep_(asleep) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(asleep ? tr("vesk, asleep") : tr("vesk"));
  const int side = int(std::ceil(size_));
  setFixedSize(side, side);
}

// An invalid colour brings back the palette's text colour, since paintEvent() tests for validity.
void VeskMark::setColor(const QColor& color) {
  color_ = color;
  update();
}

QSize VeskMark::sizeHint() const {
  const int side = int(std::ceil(size_));
  return {side, side};
}

void VeskMark::paintEvent(QPaintEvent*) {
  if (size_ <= 0) return;
  QPainter painter(this);
  const QColor tint = color_.isValid() ? color_ : palette().color(QPalette::WindowText);
  // Centred in the widget's square.
  const QRectF square((width() - size_) / 2, (height() - size_) / 2, size_, size_);
  paintVeskMark(painter, square, tint, asleep_);
}

}  // namespace vesk::shell
