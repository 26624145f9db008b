#pragma once

#include "vesk/window/palette.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;

namespace vesk::window {

// Monochrome icons of our own (small SVGs), tinted from the palette and drawn at the
// device pixel ratio. Names describe the picture ("trash.fill", "info.circle").
namespace icons {

bool has(const QString& name);
QStringList names();

// The icon in `color`, `size` logical pixels square, at `devicePixelRatio`; an unknown
// name gives a null pixmap.
QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);

// A QIcon for buttons and menus, in a palette colour (resolved when drawn, so it follows
// the appearance) or the secondary style when `color` is absent.
QIcon icon(const QString& name, std::optional<PaletteColor> color = PaletteColor::ink);

}  // namespace icons

}  // namespace vesk::window
