#pragma once

#include <QPalette>
#include <QRectF>

class QPainter;

namespace vesk::window {

// The keyboard's mark around a control's shape, drawn the same way by every hand-drawn control
// and row: a ring in the palette's highlight. `shape` is the ring's middle line; on a quarter pixel
// (1.25 in from an edge) its 1.5 width covers a whole pixel, crisp.
void paintFocusRing(QPainter& painter, const QRectF& shape, double radius, const QPalette& palette, double width = 1.5);

}  // namespace vesk::window
