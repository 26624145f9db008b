#include "vesk/window/pill.h"

#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"

#include <QPainter>

namespace vesk::window {

namespace {
constexpr int kHorizontal = 7;
constexpr int kVertical = 1;
}  // namespace

Pill::Pill(QString text, Tone tone, QWidget* parent) : QWidget(parent), text_(std::move(text)), tone_(tone) {
  setFont(textFont(TextStyle::caption, QFont::DemiBold));
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setAccessibleName(text_);
  connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void Pill::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text_);
  updateGeometry();
  update();
}

QSize Pill::sizeHint() const {
  const QFontMetricsF fm(font());
  return {qCeil(fm.horizontalAdvance(text_)) + 1 + 2 * kHorizontal, qCeil(fm.height()) + 2 * kVertical};
}

QSize Pill::minimumSizeHint() const { return {2 * kHorizontal + QFontMetrics(font()).height(), sizeHint().height()}; }

void Pill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect());
  const PaletteColor fill = tone_ == Tone::green  ? PaletteColor::greenWash
                            : tone_ == Tone::rust ? PaletteColor::rustWash
                                                  : PaletteColor::shelf;
  p.setPen(Qt::NoPen);
  p.setBrush(paletteColor(fill));
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  p.setPen(tone_ == Tone::green  ? paletteColor(PaletteColor::green)
           : tone_ == Tone::rust ? paletteColor(PaletteColor::rust)
                                 : secondaryColor());
  const QRect textRect = rect().adjusted(kHorizontal, kVertical, -kHorizontal, -kVertical);
  p.drawText(textRect, Qt::AlignCenter, fontMetrics().elidedText(text_, Qt::ElideRight, textRect.width()));
}

}  // namespace vesk::window
