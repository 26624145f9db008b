#include "vesk/window/elided_label.h"

#include "vesk/window/plain_tooltip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace vesk::window {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setText(text);
}

void ElidedLabel::setText(const QString& text) {
  QLabel::setText(text);
  updateTip();
}

// Painting cuts by the text's exact width: the rounded one can be a pixel short of it.
bool ElidedLabel::elided() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()) != text();
}

QSize ElidedLabel::minimumSizeHint() const {
  // A short text whole; a long one keeps a few words and the ellipsis, the rest is cut rather
  // than pushing others aside.
  const QMargins m = contentsMargins();
  const QFontMetricsF metrics(font());
  const int width = int(std::ceil(std::min(metrics.horizontalAdvance(text()),
                                           metrics.horizontalAdvance(QStringLiteral("Mmmmmmmmm\u2026")))));
  return {width + m.left() + m.right(), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  const QRect room = contentsRect();
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
  style()->drawItemText(&painter, room, int(QStyle::visualAlignment(layoutDirection(), alignment())), option.palette,
                        isEnabled(), shown, foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  updateTip();
}

void ElidedLabel::updateTip() {
  setToolTip(elided() ? plainTooltip(text()) : QString());
  setAccessibleName(text());
}

}  // namespace vesk::window
