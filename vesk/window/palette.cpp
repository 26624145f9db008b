#include "vesk/window/palette.h"

#include "vesk/window/appearance.h"

namespace vesk::window {

namespace {

constexpr std::array<NamedColor, 13> kColors{{
    {PaletteColor::paper, "paper", 0xFBFAF6, 0x1E1D1B, 0xFFFFFF, 0x000000},
    {PaletteColor::shelf, "shelf", 0xF3F0E7, 0x262522, 0xEEEEEE, 0x1A1A1A},
    {PaletteColor::card, "card", 0xFFFDF8, 0x2A2926, 0xFFFFFF, 0x101010},
    {PaletteColor::line, "line", 0xE2DDD0, 0x3A3833, 0x8A8578, 0x8A8578},
    {PaletteColor::ink, "ink", 0x1D1D1B, 0xECEAE3, 0x000000, 0xFFFFFF},
    {PaletteColor::pencil, "pencil", 0x6B665C, 0xA9A396, 0x45413A, 0xD4CFC4},
    {PaletteColor::green, "green", 0x2F5D50, 0x6FAE98, 0x1F4238, 0x8FD0B8},
    {PaletteColor::greenWash, "greenWash", 0xEEF3EF, 0x22302B, 0xE2ECE6, 0x16241F},
    {PaletteColor::rust, "rust", 0x8A3B12, 0xE39066, 0x6A2A08, 0xFFB08A},
    {PaletteColor::rustGlyph, "rustGlyph", 0xA8481A, 0xE39066, 0x8A3B12, 0xFFB08A},
    {PaletteColor::rustWash, "rustWash", 0xF7ECE3, 0x3A2418, 0xF5E0D2, 0x2C160A},
    {PaletteColor::neutralGlyph, "neutralGlyph", 0xA9A192, 0x7D776B, 0x6B665C, 0xB5AE9F},
    {PaletteColor::bezel, "bezel", 0xD9D6CE, 0x3B3A36, std::nullopt, std::nullopt},
}};

QColor rgb(std::uint32_t value) {
  return QColor::fromRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                         static_cast<int>(value & 0xFF));
}

// `c` over `base` at opacity `alpha`, for the few derived roles standard widgets need.
QColor blend(const QColor& c, const QColor& base, double alpha) {
  return QColor::fromRgbF(static_cast<float>(c.redF() * alpha + base.redF() * (1 - alpha)),
                          static_cast<float>(c.greenF() * alpha + base.greenF() * (1 - alpha)),
                          static_cast<float>(c.blueF() * alpha + base.blueF() * (1 - alpha)));
}

}  // namespace

const std::array<NamedColor, 13>& namedColors() { return kColors; }

const NamedColor& namedColor(PaletteColor color) { return kColors[static_cast<std::size_t>(color)]; }

std::uint32_t resolvedValue(const NamedColor& color, AppearanceKind kind) {
  switch (kind) {
    case AppearanceKind::light: return color.light;
    case AppearanceKind::dark: return color.dark;
    case AppearanceKind::highContrastLight: return color.highContrastLight.value_or(color.light);
    case AppearanceKind::highContrastDark: return color.highContrastDark.value_or(color.dark);
  }
  return color.light;
}

QColor resolvedColor(PaletteColor color, AppearanceKind kind) { return rgb(resolvedValue(namedColor(color), kind)); }

QColor paletteColor(PaletteColor color) { return resolvedColor(color, Appearance::current().kind()); }

QColor secondaryColor(AppearanceKind kind) {
  QColor c = resolvedColor(PaletteColor::ink, kind);
  c.setAlphaF(isHighContrast(kind) ? 0.8F : 0.6F);
  return c;
}

QColor secondaryColor() { return secondaryColor(Appearance::current().kind()); }

QColor einkPaper() { return QColor::fromRgb(241, 240, 235); }
QColor einkInk() { return QColor::fromRgb(29, 29, 27); }

QPalette widgetPalette(AppearanceKind kind) {
  auto c = [kind](PaletteColor color) { return resolvedColor(color, kind); };
  const QColor paper = c(PaletteColor::paper), ink = c(PaletteColor::ink), card = c(PaletteColor::card);
  const QColor shelf = c(PaletteColor::shelf), line = c(PaletteColor::line), pencil = c(PaletteColor::pencil);
  const QColor green = c(PaletteColor::green);
  const QColor secondary = blend(ink, paper, isHighContrast(kind) ? 0.8 : 0.6);

  QPalette p;
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Window, paper);
    p.setColor(group, QPalette::WindowText, ink);
    p.setColor(group, QPalette::Base, card);
    p.setColor(group, QPalette::AlternateBase, shelf);
    p.setColor(group, QPalette::Text, ink);
    p.setColor(group, QPalette::Button, shelf);
    p.setColor(group, QPalette::ButtonText, ink);
    p.setColor(group, QPalette::BrightText, card);
    p.setColor(group, QPalette::ToolTipBase, card);
    p.setColor(group, QPalette::ToolTipText, ink);
    p.setColor(group, QPalette::PlaceholderText, secondary);
    p.setColor(group, QPalette::Light, card);
    p.setColor(group, QPalette::Midlight, shelf);
    p.setColor(group, QPalette::Mid, line);
    p.setColor(group, QPalette::Dark, pencil);
    p.setColor(group, QPalette::Shadow, isDark(kind) ? QColor(Qt::black) : pencil);
    p.setColor(group, QPalette::Link, green);
    p.setColor(group, QPalette::LinkVisited, green);
  }
  p.setColor(QPalette::Active, QPalette::Highlight, green);
  p.setColor(QPalette::Active, QPalette::HighlightedText, paper);
  p.setColor(QPalette::Inactive, QPalette::Highlight, line);
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, ink);

  const QColor disabled = blend(ink, paper, 0.4);
  p.setColor(QPalette::Disabled, QPalette::Window, paper);
  p.setColor(QPalette::Disabled, QPalette::Base, paper);
  p.setColor(QPalette::Disabled, QPalette::Button, shelf);
  p.setColor(QPalette::Disabled, QPalette::AlternateBase, shelf);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
    p.setColor(QPalette::Disabled, role, disabled);
  p.setColor(QPalette::Disabled, QPalette::Highlight, line);
  p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabled);
  p.setColor(QPalette::Disabled, QPalette::Light, card);
  p.setColor(QPalette::Disabled, QPalette::Mid, line);
  p.setColor(QPalette::Disabled, QPalette::Dark, pencil);
  return p;
}


}  // namespace vesk::window
