#pragma once

// The page renderer's bitmap fonts: the same 58 slots as the engine's font set, made from the
// same rasterisation, so every slot's metrics and every glyph's advance agree with it.
// Plain constant tables: no constructor runs, nothing is allocated.

#include <cstddef>
#include <cstdint>

namespace vesk {

struct BitmapGlyph {
  std::uint32_t offset;  // of the glyph's bitmap in its slot's bitmap data
  std::uint8_t width;
  std::uint8_t height;
  std::int8_t left;  // bitmap offset from the pen position
  std::int8_t top;   // top row above the baseline; negative below it
  std::uint8_t advance;
};

// Bitmaps are `height` rows of (width + 7) / 8 bytes, top row first, most significant bit
// leftmost, bit set = ink.
struct BitmapFont {
  std::uint8_t ascent;
  std::uint8_t descent;
  std::uint8_t size;
  std::uint8_t space;       // advance of U+0020
  std::uint8_t fallback;    // searched for U+0F00–U+0FFF and U+E000–U+EFFF; 255 none
  std::uint8_t lineHeight;  // baseline pitch of a Tibetan slot, 0 elsewhere
  std::uint16_t glyphCount;              // 0 for an empty slot
  const std::uint16_t* codePoints;       // glyphCount entries, ascending
  const BitmapGlyph* glyphs;             // one per code point
  const std::uint8_t* bitmaps;
};

inline constexpr std::size_t kBitmapFontCount = 58;
extern const BitmapFont kBitmapFonts[kBitmapFontCount];

// Entry i is the Tibetan stack drawn by the private-use glyph U+E000 + i, zero-terminated UTF-8.
inline constexpr std::size_t kFormCount = 751;
extern const char* const kFormTexts[kFormCount];

}  // namespace vesk
