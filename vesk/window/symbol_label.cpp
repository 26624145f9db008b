/*
 * Draws a named symbol into a pixmap in the current palette colour, and tints other widgets' text
 * the same way. Both look the colour up when applying it and do so again on Appearance::changed,
 * since a pixmap or a palette keeps the colour it was given.
 */
#include "vesk/window/symbol_label.h"

#include "vesk/window/appearance.h"
#include "vesk/window/icon_registry.h"

namespace vesk::window {

SymbolLabel::SymbolLabel(const QString& name, int size, std::optional<PaletteColor> color, QWidget* parent)
    : QLabel(parent), name_(name), size_(size), color_(color) {
  redraw();
  connect(&Appearance::current(), &Appearance::changed, this, &SymbolLabel::redraw);
}

void SymbolLabel::setSymbol(const QString& name, std::optional<PaletteColor> color) {
  if (name == name_ && color == color_) return;
  name_ = name;
  color_ = color;
  redraw();
}

QColor SymbolLabel::color() const { return color_ ? paletteColor(*color_) : secondaryColor(); }

void SymbolLabel::redraw() { setPixmap(icons::pixmap(name_, size_, color(), devicePixelRatioF())); }

void followTint(QWidget* widget, std::optional<PaletteColor> color) {
  const auto apply = [widget, color] {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color ? paletteColor(*color) : secondaryColor());
    palette.setColor(QPalette::Text, color ? paletteColor(*color) : secondaryColor());
    widget->setPalette(palette);
  };
  apply();
  // The widget is the connection's context, so destroying it disconnects the lambda before its raw
  // pointer can dangle.
  QObject::connect(&Appearance::current(), &Appearance::changed, widget, apply);
}

}  // namespace vesk::window
