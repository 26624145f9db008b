#include "vesk/window/link_button.h"

#include "vesk/window/focus_ring.h"
#include "vesk/window/fonts.h"
#include "vesk/window/palette.h"

#include <QPainter>

namespace vesk::window {

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setFlat(true);
  setAutoDefault(false);
  setCursor(Qt::PointingHandCursor);
  setFont(textFont(TextStyle::callout));
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const {
  const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
  return {text.width() + 2 * kInsetH, text.height() + 2 * kInsetV};
}

QSize LinkButton::minimumSizeHint() const { return sizeHint(); }

void LinkButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor colour = isEnabled() ? paletteColor(PaletteColor::green) : secondaryColor();
  if (isDown()) colour.setAlphaF(0.7F);
  p.setFont(font());
  p.setPen(colour);
  const QRect text = rect().adjusted(kInsetH, kInsetV, -kInsetH, -kInsetV);
  p.drawText(text, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextHideMnemonic | Qt::TextSingleLine, this->text());
  if (hasFocus()) paintFocusRing(p, QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 4, palette());
}

}  // namespace vesk::window
