/*
 * Draws the small status marks on any painter, as an icon or as a widget. paintStatusGlyph holds
 * all the shapes; statusGlyphIcon calls it on a transparent pixmap, and StatusGlyph calls it from
 * paintEvent with its stored status, progress and angle. updateRing decides whether the dotted
 * ring turns, so it has to run after a change to anything it tests: status, progress, visibility
 * or the reduced-motion setting. While the animation runs, it writes the angle and asks for a
 * repaint.
 */
#include "vesk/window/status_glyph.h"

#include "vesk/window/appearance.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace vesk::window {

namespace {

constexpr int kRingPeriodMs = 6000;

// Flat caps end a progress arc at its exact angle; Qt's default square cap would reach past it.
QPen outlinePen(const QColor& color, double width, Qt::PenCapStyle cap = Qt::FlatCap) {
  QPen pen(color, width, Qt::SolidLine, cap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  return pen;
}

QRectF inset(const QRectF& rect, double by) { return rect.adjusted(by, by, -by, -by); }

void strokeCircle(QPainter& p, const QRectF& rect, const QColor& color, double width) {
  p.setPen(outlinePen(color, width));
  p.setBrush(Qt::NoBrush);
  // A pen is centred on its path, so the circle shrinks by half the line width to keep the stroke
  // inside the rect. A width of 2 in a 10-point rect strokes an 8-point circle and covers the
  // outer 2 points.
  p.drawEllipse(inset(rect, width / 2));
}

void fillPath(QPainter& p, const QPainterPath& path, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(path);
}

}  // namespace

GlyphLineWidths glyphLineWidths(double size, bool increasedContrast) {
  const double c = increasedContrast ? 1.25 : 1.0;
  // Contrast is applied after the minimum, so small glyphs thicken too: size 4 gives max(0.8, 1.5)
  // * 1.25 = 1.875.
  const double base = std::max(size * 0.2, 1.5) * c;
  return {base, std::max(base * 0.75, 1.2)};
}

QPainterPath halfDiscPath(const QRectF& rect) {
  const double r = rect.width() / 2;
  const QPointF c = rect.center();
  QPainterPath path;
  // Starts at the point where the arc begins; otherwise arcTo would first draw a line to it.
  path.moveTo(c.x(), c.y() + r);
  // Qt's angles run anticlockwise from three o'clock: bottom (270°) through the left to the top.
  path.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 270, -180);
  path.closeSubpath();
  return path;
}

QPainterPath trianglePath(const QRectF& rect) {
  QPainterPath path;
  path.moveTo(rect.center().x(), rect.top());
  path.lineTo(rect.bottomRight());
  path.lineTo(rect.bottomLeft());
  path.closeSubpath();
  return path;
}

void paintStatusGlyph(QPainter& p, const QRectF& rect, CopyStatus status, std::optional<double> progress,
                      AppearanceKind kind, double ringAngle, std::optional<QColor> tint) {
  const double size = std::min(rect.width(), rect.height());
  // In a rect that is not square, the glyph takes the largest centred square.
  const QRectF square(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
  const auto [b, t] = glyphLineWidths(size, isHighContrast(kind));
  auto colour = [kind, &tint](PaletteColor c) { return tint ? *tint : resolvedColor(c, kind); };

  // Paired with the restore at the end, so the pen, brush, render hint and the turns made below do
  // not leak into the caller's painter.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  switch (status) {
    case CopyStatus::on: {
      QPainterPath disc;
      disc.addEllipse(square);
      fillPath(p, disc, colour(PaletteColor::green));
      break;
    }
    case CopyStatus::queued:
      strokeCircle(p, square, colour(PaletteColor::green), b);
      // The half disc merges with the left of the ring, leaving only the right half of the inside
      // clear.
      fillPath(p, halfDiscPath(square), colour(PaletteColor::green));
      break;
    case CopyStatus::update: {
      strokeCircle(p, square, colour(PaletteColor::green), b);
      // At size 10 the dot is 3.2 across inside a ring whose hole is 6 across, which leaves a gap
      // of 1.4 all round.
      const double d = size * 0.32;
      QPainterPath dot;
      dot.addEllipse(QRectF(square.center().x() - d / 2, square.center().y() - d / 2, d, d));
      fillPath(p, dot, colour(PaletteColor::green));
      break;
    }
    case CopyStatus::preparing:
      // A progress of 0 and no progress differ: 0 draws the faint track alone, none draws the
      // dotted ring.
      if (progress) {
        QColor track = colour(PaletteColor::pencil);
        // Set after the colour is chosen, so a tinted track is faint too.
        track.setAlphaF(0.35F);
        strokeCircle(p, square, track, b);
        const double fraction = *progress;
        if (fraction > 0) {
          p.setPen(outlinePen(colour(PaletteColor::pencil), b));
          p.setBrush(Qt::NoBrush);
          const QRectF arc = inset(square, b / 2);
          // drawArc counts in sixteenths of a degree from three o'clock, and negative spans run
          // clockwise. The arc starts at twelve o'clock; 0.5 spans -2880 and ends at six o'clock.
          // Values of 1 and above draw one full ring.
          if (fraction >= 1) p.drawEllipse(arc);
          else p.drawArc(arc, 90 * 16, -qRound(fraction * 360 * 16));
        }
      } else {
        // Dots: 0.1-long dashes that round caps widen to about the line width.
        QPen pen = outlinePen(colour(PaletteColor::pencil), b, Qt::RoundCap);
        // Dash lengths are multiples of the pen width, hence the division by b; glyphLineWidths
        // keeps b at 1.5 or more.
        pen.setDashPattern({0.1 / b, 1.6});
        // Moving to the centre and back makes the ring turn about its own middle.
        p.translate(square.center());
        p.rotate(ringAngle);
        p.translate(-square.center());
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(inset(square, b / 2));
      }
      break;
    case CopyStatus::library:
      strokeCircle(p, square, colour(PaletteColor::neutralGlyph), t);
      break;
    case CopyStatus::attention:
      fillPath(p, trianglePath(square), colour(PaletteColor::rustGlyph));
      break;
    case CopyStatus::kept: {
      p.setPen(outlinePen(colour(PaletteColor::ink), t));
      p.setBrush(Qt::NoBrush);
      const double r = size * 0.2;
      p.drawRoundedRect(inset(square, t / 2), r, r);
      break;
    }
    case CopyStatus::remove: {
      strokeCircle(p, square, colour(PaletteColor::rust), t);
      // Slightly longer than the glyph: at size 10 the bar is 10.5 long and passes the circle by
      // 0.25 at each end.
      const double length = size * 1.05, thick = std::max(b * 0.7, 1.2);
      p.translate(square.center());
      p.rotate(-45);
      QPainterPath bar;
      bar.addRect(QRectF(-length / 2, -thick / 2, length, thick));
      fillPath(p, bar, colour(PaletteColor::rust));
      break;
    }
  }
  p.restore();
}

QIcon statusGlyphIcon(CopyStatus status, double size, qreal devicePixelRatio, AppearanceKind kind,
                      std::optional<QColor> tint) {
  QPixmap pixmap(QSizeF(size, size).toSize() * devicePixelRatio);
  // Set before the painter opens, so drawing stays in points: size 10 at a ratio of 2 fills 20 by
  // 20 pixels through a 10 by 10 rect.
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  paintStatusGlyph(painter, QRectF(0, 0, size, size), status, std::nullopt, kind, 0, tint);
  return QIcon(pixmap);
}

StatusGlyph::StatusGlyph(CopyStatus status, double size, std::optional<double> progress, QWidget* parent)
    : QWidget(parent), status_(status), size_(size), progress_(progress) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
  // The text beside it carries the meaning.
  setAccessibleName(QString());
  // An appearance change can alter both the colours and the wish for less motion, so the ring is
  // reconsidered as well as repainted.
  connect(&Appearance::current(), &Appearance::changed, this, [this] {
    updateRing();
    update();
  });
}

void StatusGlyph::setStatus(CopyStatus status, std::optional<double> progress) {
  if (status == status_ && progress == progress_) return;
  status_ = status;
  progress_ = progress;
  updateRing();
  update();
}

QSize StatusGlyph::sizeHint() const {
  const int side = qCeil(size_);
  return {side, side};
}

bool StatusGlyph::turning() const { return ring_ && ring_->state() == QAbstractAnimation::Running; }

void StatusGlyph::updateRing() {
  // show() and hide() have already updated isVisible() when their events arrive, so both handlers
  // can share this test.
  const bool wanted = isVisible() && status_ == CopyStatus::preparing && !progress_ &&
                      !Appearance::current().reduceMotion();
  if (!wanted) {
    if (ring_) ring_->stop();
    angle_ = 0;
    return;
  }
  if (!ring_) {
    // Made when first needed and owned by this widget as its parent. Its end value of 360 looks
    // the same as 0, so the endless loop shows no jump.
    ring_ = new QVariantAnimation(this);
    ring_->setStartValue(0.0);
    ring_->setEndValue(360.0);
    ring_->setDuration(kRingPeriodMs);
    ring_->setLoopCount(-1);
    connect(ring_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      angle_ = v.toDouble();
      update();
    });
  }
  if (ring_->state() != QAbstractAnimation::Running) ring_->start();
}

void StatusGlyph::showEvent(QShowEvent*) { updateRing(); }
void StatusGlyph::hideEvent(QHideEvent*) { updateRing(); }

void StatusGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Centres the glyph when the widget is larger than it, as with a fractional size that sizeHint
  // rounds up.
  const QRectF square(QPointF((width() - size_) / 2, (height() - size_) / 2), QSizeF(size_, size_));
  paintStatusGlyph(p, square, status_, progress_, Appearance::current().kind(), angle_);
}

}  // namespace vesk::window
