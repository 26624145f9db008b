#pragma once

#include <cstdint>

#include "renderer/font_table.h"

namespace vesk {

// A glyph to draw: a bitmap of height rows of (width + 7) / 8 bytes, or none for the hollow
// missing-glyph box.
struct Glyph {
  const std::uint8_t* bitmap = nullptr;
  std::uint8_t width = 0;
  std::uint8_t height = 0;
  std::int8_t left = 0;
  std::int8_t top = 0;
  std::uint8_t advance = 0;
};

// Slot numbers above 57 and empty slots stand for slot 0.
std::uint32_t resolveSlot(const FontTable& fonts, std::uint32_t slot);
// The glyph in that very slot, without fallback; false when it has none.
bool findGlyph(const FontTable& fonts, std::uint32_t slot, std::uint32_t codePoint, Glyph& glyph);
// The glyph to draw: the slot's own, then for Tibetan and forms its fallback slot's, then the
// slot's missing-glyph box.
Glyph glyph(const FontTable& fonts, std::uint32_t slot, std::uint32_t codePoint);
Glyph missingGlyph(const FontTable& fonts, std::uint32_t slot);
std::int32_t glyphAdvance(const FontTable& fonts, std::uint32_t slot, std::uint32_t codePoint);
// Width of text up to its end or its first zero byte.
std::int32_t textWidth(const FontTable& fonts, std::uint32_t slot, const char* text, std::uint32_t length);

struct TextExtent {
  std::int32_t ascent = 0;
  std::int32_t descent = 0;
};
// The largest top and the largest height - top over the text's inked glyphs.
TextExtent textExtent(const FontTable& fonts, std::uint32_t slot, const char* text, std::uint32_t length);

}  // namespace vesk
