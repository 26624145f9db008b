#pragma once

#include <cstdint>

#include "renderer/bitmap1.h"
#include "renderer/glyph.h"

namespace vesk {

// Draws a glyph with its pen at x and its baseline at y.
void drawGlyph(Bitmap1& picture, const Glyph& glyph, std::int32_t x, std::int32_t y);
// Draws text up to its end or first zero byte; gives the pen after it.
std::int32_t drawText(Bitmap1& picture, const FontTable& fonts, std::uint32_t slot, std::int32_t x, std::int32_t y,
                      const char* text, std::uint32_t length);
std::int32_t drawCString(Bitmap1& picture, const FontTable& fonts, std::uint32_t slot, std::int32_t x,
                         std::int32_t y, const char* text);
// Draws a zero-terminated text, cut and ended with "…" when it is wider than maxWidth.
void drawTextFit(Bitmap1& picture, const FontTable& fonts, std::uint32_t slot, std::int32_t x, std::int32_t y,
                 const char* text, std::int32_t maxWidth);

}  // namespace vesk
