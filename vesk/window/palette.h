#pragma once

#include <QColor>
#include <QPalette>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::window {

// The four appearances a named colour has a value for.
enum class AppearanceKind { light, dark, highContrastLight, highContrastDark };

constexpr bool isDark(AppearanceKind kind) {
  return kind == AppearanceKind::dark || kind == AppearanceKind::highContrastDark;
}
constexpr bool isHighContrast(AppearanceKind kind) {
  return kind == AppearanceKind::highContrastLight || kind == AppearanceKind::highContrastDark;
}

// The named colours every window draws with instead of the desktop's accent and label colours.
enum class PaletteColor {
  paper, shelf, card, line, ink, pencil, green, greenWash, rust, rustGlyph, rustWash, neutralGlyph, bezel
};

struct NamedColor {
  PaletteColor member;
  std::string_view name;
  std::uint32_t light;
  std::uint32_t dark;
  std::optional<std::uint32_t> highContrastLight;
  std::optional<std::uint32_t> highContrastDark;
};

const std::array<NamedColor, 13>& namedColors();
const NamedColor& namedColor(PaletteColor color);

// The 0xRRGGBB value of one named colour in one appearance; a missing high-contrast value
// falls back to the light or dark one.
std::uint32_t resolvedValue(const NamedColor& color, AppearanceKind kind);
QColor resolvedColor(PaletteColor color, AppearanceKind kind);

// The colour in the application's current appearance (Appearance::current()).
QColor paletteColor(PaletteColor color);

// The secondary text style: ink, partly transparent so it reads on washes too.
QColor secondaryColor(AppearanceKind kind);
QColor secondaryColor();

// The reader's e-ink screen, the same in every appearance.
QColor einkPaper();
QColor einkInk();

// The palette standard widgets get, built from ours.
QPalette widgetPalette(AppearanceKind kind);

}  // namespace vesk::window
