#pragma once

#include <cstdint>

#include "engine/data/bitmap_fonts.h"

namespace vesk {

inline constexpr std::uint32_t kFontSlots = kBitmapFontCount;

// The fonts a picture is drawn with: the 58 slots and the texts that the private-use code
// points U+E000 + i stand for. The flat interface draws with the built-in fonts; tests
// draw with small fonts of their own.
struct FontTable {
  const BitmapFont* slots = nullptr;  // kFontSlots of them
  const char* const* forms = nullptr;  // formCount entries; a null entry has no text
  std::uint32_t formCount = 0;
};

// The revision of the font set the built-in bitmap fonts were made from: the newest a pack
// may name for them to draw it.
inline constexpr std::uint16_t kBuiltInFontSetRevision = 16;

inline FontTable builtInFonts() { return FontTable{kBitmapFonts, kFormTexts, kFormCount}; }

}  // namespace vesk
