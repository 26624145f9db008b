#include "renderer/glyph.h"

#include <gtest/gtest.h>

#include <vector>

#include "renderer/test_fonts.h"
#include "renderer/utf8_next.h"

namespace vesk {
namespace {

using testing::testFonts;

TEST(Utf8Next, DecodesAndRecoversFromMalformedInput) {
  struct Step {
    std::uint32_t codePoint;
    std::ptrdiff_t cursor;  // after the call
  };
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {{'a', 0xC3, 0xA9, 0xE2, 0x80, 0xA6, 0xF0, 0x9F, 0x98, 0x80}, {{'a', 1}, {0xE9, 3}, {0x2026, 6}, {0x1F600, 10}, {0, 10}}},
      {{'a', 0, 'b'}, {{'a', 1}, {0, 1}, {0, 1}}},                // a zero byte ends the text, unconsumed
      {{0xE2, 0x80}, {{0xFFFD, 2}, {0, 2}}},                     // cut by the end: skip to the end
      {{0xE2, 'x', 'y'}, {{0xFFFD, 1}, {'x', 2}, {'y', 3}}},     // bad continuation stays for the next call
      {{0x80, 0xFF, 'z'}, {{0xFFFD, 1}, {0xFFFD, 2}, {'z', 3}}}, // stray continuation and bad lead move one byte
      {{0xC0, 0x80}, {{0, 2}}},                                  // overlong forms pass
  };
  for (const Case& c : cases) {
    const std::uint8_t* cursor = c.bytes.data();
    for (const Step& step : c.steps) {
      EXPECT_EQ(utf8Next(cursor, c.bytes.data() + c.bytes.size()), step.codePoint);
      EXPECT_EQ(cursor - c.bytes.data(), step.cursor);
    }
  }
}

TEST(Glyph, FindsGlyphsThroughSlotsFallbacksAndTheMissingBox) {
  const FontTable& fonts = testFonts();
  Glyph a;
  ASSERT_TRUE(findGlyph(fonts, 0, 'a', a));
  EXPECT_EQ(a.advance, 4 + 'a' % 4 + 1);

  struct Case {
    std::uint32_t slot;
    std::uint32_t codePoint;
    const std::uint8_t* bitmap;  // expected glyph, null for the box
  };
  Glyph bold, tibetan;
  ASSERT_TRUE(findGlyph(fonts, 2, 'a', bold));
  ASSERT_TRUE(findGlyph(fonts, 54, 0x0F40, tibetan));
  const Case cases[] = {
      {60, 'a', a.bitmap},           // no such slot: slot 0
      {30, 'a', a.bitmap},           // empty slot: slot 0
      {2, 'a', bold.bitmap},
      {0, 0x0F40, tibetan.bitmap},   // Tibetan from the fallback slot
      {0, 0x1F600, nullptr},         // beyond 16 bits: the box
      {0, 0x4E00, nullptr},          // not in the fallback ranges: the box
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glyph(fonts, c.slot, c.codePoint).bitmap, c.bitmap) << c.slot << " " << c.codePoint;
  }
  // The box of a 17-pixel slot with ascent 13.
  const Glyph box = glyph(fonts, 0, 0x1F600);
  EXPECT_EQ(box.advance, 9);
  EXPECT_EQ(box.width, 8);
  EXPECT_EQ(box.height, 8);
  EXPECT_EQ(box.top, 8);
}

TEST(Glyph, MeasuresText) {
  const FontTable& fonts = testFonts();
  const std::int32_t a = glyphAdvance(fonts, 0, 'a'), b = glyphAdvance(fonts, 0, 'b');
  EXPECT_EQ(glyphAdvance(fonts, 0, ' '), 4);
  EXPECT_EQ(textWidth(fonts, 0, "a b", 3), a + 4 + b);
  EXPECT_EQ(textWidth(fonts, 0, "ab\0b", 4), a + b);
  const TextExtent extent = textExtent(fonts, 0, "a \xF0\x9F\x98\x80", 6);
  EXPECT_EQ(extent.ascent, 9);
  EXPECT_EQ(extent.descent, 0);
  EXPECT_EQ(textExtent(fonts, 0, "", 0).ascent, 0);
}

}  // namespace
}  // namespace vesk
