/*
 * Finds and measures glyphs in the font slots. A lookup settles the slot, tries that slot's own
 * glyph, then for some ranges its fallback slot, and ends with a box, so there is always something
 * to draw. The measuring functions use the same lookup for everything but spaces, so they measure
 * the glyph that lookup picks.
 */
#include "renderer/glyph.h"

#include <algorithm>

#include "renderer/utf8_next.h"

namespace vesk {
namespace {

bool fallbackRange(std::uint32_t cp) { return (cp >= 0x0F00 && cp <= 0x0FFF) || (cp >= 0xE000 && cp <= 0xEFFF); }

}  // namespace

std::uint32_t resolveSlot(const FontTable& fonts, std::uint32_t slot) {
  // Slot 0 comes back even when it is empty itself: the result is a valid index, not a promise of
  // glyphs.
  return slot < kFontSlots && fonts.slots[slot].glyphCount != 0 ? slot : 0;
}

bool findGlyph(const FontTable& fonts, std::uint32_t slot, std::uint32_t codePoint, Glyph& out) {
  if (slot >= kFontSlots || codePoint > 0xFFFF) return false;
  const BitmapFont& font = fonts.slots[slot];
  const std::uint16_t* begin = font.codePoints;
  const std::uint16_t* end = font.codePoints + font.glyphCount;
  // The binary search needs codePoints in ascending order, and its index also picks the record in
  // glyphs, so both arrays must keep the same order. An empty slot ends here with false, as begin
  // equals end.
  const std::uint16_t* at = std::lower_bound(begin, end, static_cast<std::uint16_t>(codePoint));
  if (at == end || *at != codePoint) return false;
  const BitmapGlyph& record = font.glyphs[at - begin];
  out = Glyph{font.bitmaps + record.offset, record.width, record.height, record.left, record.top, record.advance};
  return true;
}

Glyph missingGlyph(const FontTable& fonts, std::uint32_t slot) {
  const BitmapFont& font = fonts.slots[resolveSlot(fonts, slot)];
  Glyph box;
  box.advance = static_cast<std::uint8_t>((font.size + 1) / 2);
  // Size 17 gives advance 9 and width 8. Below size 3 the formula would give 0, or wrap to 255 at
  // size 0, so the width is set to 1.
  box.width = font.size < 3 ? 1 : static_cast<std::uint8_t>((font.size + 1) / 2 - 1);
  const std::uint8_t height = font.ascent < 5 ? 2 : static_cast<std::uint8_t>(font.ascent * 342 / 512);
  box.height = height;
  // A top equal to the height stands the box on the baseline; ascent 13 gives 13 * 342 / 512 = 8
  // for both.
  box.top = static_cast<std::int8_t>(height);
  return box;
}

Glyph glyph(const FontTable& fonts, std::uint32_t slot, std::uint32_t codePoint) {
  slot = resolveSlot(fonts, slot);
  Glyph found;
  if (codePoint > 0xFFFF) return missingGlyph(fonts, slot);
  if (findGlyph(fonts, slot, codePoint, found)) return found;
  const std::uint8_t fallback = fonts.slots[slot].fallback;
  if (fallbackRange(codePoint) && fallback < kFontSlots && fonts.slots[fallback].glyphCount != 0 &&
      findGlyph(fonts, fallback, codePoint, found)) {
    return found;
  }
  // The box takes the measures of the slot asked for, not those of the fallback slot.
  return missingGlyph(fonts, slot);
}

std::int32_t glyphAdvance(const FontTable& fonts, std::uint32_t slot, std::uint32_t codePoint) {
  if (codePoint == 0x20) return fonts.slots[resolveSlot(fonts, slot)].space;
  return glyph(fonts, slot, codePoint).advance;
}

std::int32_t textWidth(const FontTable& fonts, std::uint32_t slot, const char* text, std::uint32_t length) {
  const auto* cursor = reinterpret_cast<const std::uint8_t*>(text);
  const std::uint8_t* end = cursor + length;
  std::int32_t width = 0;
  while (const std::uint32_t cp = utf8Next(cursor, end)) width += glyphAdvance(fonts, slot, cp);
  return width;
}

TextExtent textExtent(const FontTable& fonts, std::uint32_t slot, const char* text, std::uint32_t length) {
  const auto* cursor = reinterpret_cast<const std::uint8_t*>(text);
  const std::uint8_t* end = cursor + length;
  TextExtent extent;
  while (const std::uint32_t cp = utf8Next(cursor, end)) {
    if (cp == 0x20) continue;
    const Glyph g = glyph(fonts, slot, cp);
    if (g.height == 0) continue;
    extent.ascent = std::max<std::int32_t>(extent.ascent, g.top);
    // Both extents start at 0, so a glyph wholly above the baseline leaves the descent at 0
    // instead of making it negative.
    extent.descent = std::max<std::int32_t>(extent.descent, g.height - g.top);
  }
  return extent;
}

}  // namespace vesk
