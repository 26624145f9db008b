#include "engine/data/bitmap_fonts.h"

#include <gtest/gtest.h>

#include "engine/data/font_set_blob.h"
#include "engine/layout/font_set.h"
#include "base/little_endian.h"

namespace vesk {
namespace {

// The renderer draws what the engine measured: both tables come from one rasterisation and
// must agree slot for slot and glyph for glyph.
TEST(BitmapFonts, AgreeWithTheFontSet) {
  const engine::FontSet& set = engine::fonts::fontSet();
  const auto blob = engine::data::fontSetBlob();
  ASSERT_EQ(set.fonts.size(), kBitmapFontCount);
  for (std::size_t slot = 0; slot < kBitmapFontCount; ++slot) {
    const BitmapFont& bitmap = kBitmapFonts[slot];
    const engine::Font& font = set.fonts[slot];
    SCOPED_TRACE(slot);
    EXPECT_EQ(bitmap.ascent, font.ascent);
    EXPECT_EQ(bitmap.descent, font.descent);
    EXPECT_EQ(bitmap.size, font.size);
    EXPECT_EQ(bitmap.space, font.space);
    EXPECT_EQ(bitmap.fallback, font.fallback.value_or(engine::kNoSlot));
    EXPECT_EQ(bitmap.lineHeight, font.lineHeight);
    // The record's own glyph count, before the fallback merge.
    EXPECT_EQ(bitmap.glyphCount, loadLE16(blob.data() + 36 + slot * 24 + 10));
    for (std::size_t i = 0; i < bitmap.glyphCount; ++i) {
      const BitmapGlyph& g = bitmap.glyphs[i];
      if (i > 0) {
        EXPECT_LT(bitmap.codePoints[i - 1], bitmap.codePoints[i]);
      }
      const engine::GlyphMetrics* m = font.glyph(bitmap.codePoints[i]);
      ASSERT_NE(m, nullptr) << bitmap.codePoints[i];
      EXPECT_EQ((engine::GlyphMetrics{g.advance, g.left, g.width, g.top, g.height}), *m) << bitmap.codePoints[i];
    }
  }
}

TEST(BitmapFonts, FormTextsAreTheFontSetsForms) {
  const engine::FontSet& set = engine::fonts::fontSet();
  ASSERT_EQ(set.forms.size(), kFormCount);
  for (std::size_t i = 0; i < kFormCount; ++i) EXPECT_EQ(set.forms[i], kFormTexts[i]) << i;
}

TEST(BitmapFonts, BitmapsLieInsideTheirSlotsData) {
  for (std::size_t slot = 0; slot < kBitmapFontCount; ++slot) {
    const BitmapFont& bitmap = kBitmapFonts[slot];
    if (bitmap.glyphCount == 0) continue;
    // Glyph bitmaps are stored back to back in code-point order.
    std::uint32_t expected = 0;
    for (std::size_t i = 0; i < bitmap.glyphCount; ++i) {
      const BitmapGlyph& g = bitmap.glyphs[i];
      EXPECT_EQ(g.offset, expected) << slot << " U+" << std::hex << bitmap.codePoints[i];
      expected += static_cast<std::uint32_t>((g.width + 7) / 8 * g.height);
    }
  }
}

}  // namespace
}  // namespace vesk
