/*
 * Draws UTF-8 text into a 1-bit picture, glyph by glyph, along a pen that moves right by each
 * advance. Both the zero-terminated and the width-limited forms end in the same drawing loop,
 * which hands back the pen so that a caller can continue on the same line.
 */
#include "renderer/text_drawing.h"

#include <cstring>

#include "renderer/utf8_next.h"

namespace vesk {

void drawGlyph(Bitmap1& picture, const Glyph& glyph, std::int32_t x, std::int32_t y) {
  const std::int32_t left = x + glyph.left;
  // Rows grow downwards while glyph.top counts up from the baseline: with y 60 and top 12 the
  // bitmap starts at row 48.
  const std::int32_t top = y - glyph.top;
  if (glyph.bitmap != nullptr) {
    drawBits(picture, left, top, glyph.width, 0, glyph.height, glyph.bitmap);
    return;
  }
  // The missing-glyph box: a hollow rectangle.
  if (glyph.width == 0 || glyph.height == 0) return;
  fillRect(picture, left, top, glyph.width, 1);
  fillRect(picture, left, top + glyph.height - 1, glyph.width, 1);
  fillRect(picture, left, top, 1, glyph.height);
  fillRect(picture, left + glyph.width - 1, top, 1, glyph.height);
}

std::int32_t drawText(Bitmap1& picture, const FontTable& fonts, std::uint32_t slot, std::int32_t x, std::int32_t y,
                      const char* text, std::uint32_t length) {
  const auto* cursor = reinterpret_cast<const std::uint8_t*>(text);
  const std::uint8_t* end = cursor + length;
  while (const std::uint32_t cp = utf8Next(cursor, end)) {
    if (cp == 0x20) {
      // Spaces draw nothing. The slot is resolved here because the table is indexed directly.
      x += fonts.slots[resolveSlot(fonts, slot)].space;
      continue;
    }
    const Glyph g = glyph(fonts, slot, cp);
    drawGlyph(picture, g, x, y);
    x += g.advance;
  }
  return x;
}

std::int32_t drawCString(Bitmap1& picture, const FontTable& fonts, std::uint32_t slot, std::int32_t x,
                         std::int32_t y, const char* text) {
  return drawText(picture, fonts, slot, x, y, text, static_cast<std::uint32_t>(std::strlen(text)));
}

void drawTextFit(Bitmap1& picture, const FontTable& fonts, std::uint32_t slot, std::int32_t x, std::int32_t y,
                 const char* text, std::int32_t maxWidth) {
  const auto length = static_cast<std::uint32_t>(std::strlen(text));
  if (textWidth(fonts, slot, text, length) <= maxWidth) {
    drawText(picture, fonts, slot, x, y, text, length);
    return;
  }
  static constexpr char kEllipsis[] = "\xE2\x80\xA6";
  const std::int32_t ellipsis = glyphAdvance(fonts, slot, 0x2026);
  const auto* begin = reinterpret_cast<const std::uint8_t*>(text);
  const std::uint8_t* cursor = begin;
  const std::uint8_t* end = begin + length;
  std::uint32_t kept = 0;
  std::int32_t width = 0;
  // Keeps the longest prefix that still leaves room for the ellipsis, cutting only between
  // characters. With advances of 10, an ellipsis of 10 and maxWidth 35, the third character would
  // need 40, so two are kept.
  while (const std::uint32_t cp = utf8Next(cursor, end)) {
    width += glyphAdvance(fonts, slot, cp);
    if (width + ellipsis > maxWidth) break;
    kept = static_cast<std::uint32_t>(cursor - begin);
  }
  while (kept > 0 && text[kept - 1] == ' ') --kept;
  const std::int32_t after = drawText(picture, fonts, slot, x, y, text, kept);
  // The size less 1 leaves out the terminating zero.
  drawText(picture, fonts, slot, after, y, kEllipsis, sizeof kEllipsis - 1);
}

}  // namespace vesk
