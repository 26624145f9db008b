/*
 * Checks that the glyph and kerning tables return what was stored, replace on a repeated key and
 * report absence. The keys sit at the borders between the storage paths: the ASCII arrays, the
 * pages of 256 and the sorted list above 0xFFFF.
 */
#include "engine/layout/font_tables.h"

#include <gtest/gtest.h>

namespace vesk::engine {
namespace {

GlyphMetrics advancing(std::int32_t advance) { return GlyphMetrics{advance, 0, advance, 1, 1}; }

TEST(GlyphTable, FindsEveryPlaneAndNothingElse) {
  GlyphTable table;
  // Out of order, over several pages of the first plane and above it.
  const std::pair<char32_t, std::int32_t> glyphs[] = {
      {U'b', 2}, {U'a', 1}, {0x00FF, 3}, {0x0100, 4}, {0x2019, 5}, {0xFFFF, 6}, {0x1F600, 7}, {0x10000, 8}, {0x10FFFF, 9}};
  // 0xFFFF is the last code point kept in a page and 0x10000 the first in the sorted list. 0x1F600
  // goes in before 0x10000, so the list has to insert in front.
  for (const auto& [c, advance] : glyphs) table.insert_or_assign(c, advancing(advance));
  EXPECT_EQ(table.size(), std::size(glyphs));
  for (const auto& [c, advance] : glyphs) {
    ASSERT_NE(table.find(c), nullptr) << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_EQ(table.find(c)->advance, advance) << std::hex << static_cast<std::uint32_t>(c);
  }
  EXPECT_EQ(table.asciiAdvance('a'), 1);
  EXPECT_EQ(table.asciiAdvance('b'), 2);
  EXPECT_EQ(table.asciiAdvance('c'), GlyphTable::kNoAdvance);
  EXPECT_EQ(table.asciiAdvance('\0'), GlyphTable::kNoAdvance);
  // 0x2018 and 0x01FF fall in pages made for 0x2019 and 0x0100, so their unused slots must read as
  // absent; 0x110000 lies past the last key of the sorted list.
  for (char32_t absent : {char32_t{0}, char32_t{U'c'}, char32_t{0x2018}, char32_t{0x01FF}, char32_t{0x1F601},
                          char32_t{0xFFFE}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    EXPECT_EQ(table.find(absent), nullptr) << std::hex << static_cast<std::uint32_t>(absent);
  }
}

TEST(GlyphTable, InsertReplacesAndEmplaceKeeps) {
  GlyphTable table;
  table.insert_or_assign(U'a', advancing(1));
  table.insert_or_assign(U'a', advancing(2));
  table.emplace(U'a', advancing(3));
  table.emplace(0x1F600, advancing(4));
  table.emplace(0x1F600, advancing(5));
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.find(U'a')->advance, 2);
  // The separate ASCII advance has to follow the replacement to 2 and ignore the emplace of 3.
  EXPECT_EQ(table.asciiAdvance('a'), 2);
  EXPECT_EQ(table.find(0x1F600)->advance, 4);
}

TEST(KerningTable, PairsByBothSides) {
  KerningTable table;
  table.insert_or_assign(U'A', U'V', -2);
  table.insert_or_assign(U'A', U'T', -1);
  table.insert_or_assign(U'V', U'A', -3);
  table.insert_or_assign(0x1F600, U'A', 4);
  table.insert_or_assign(U'A', U'V', -5);  // replaces
  table.insert_or_assign(U'A', 0x2019, 3);  // a right side past ASCII
  table.insert_or_assign(U'W', U'a', 300);  // an adjustment past a byte
  table.insert_or_assign(U'W', U'e', -7);
  // Eight inserts, one of them replacing A V, leave seven pairs.
  EXPECT_EQ(table.size(), 7u);
  struct Case {
    char32_t left, right;
    std::int32_t expected;
  };
  // The 300 sends W's ASCII lookups to the sorted list, which W e and the absent W o exercise. T
  // has no pairs at all as a left side, while V has some but none with T.
  const Case cases[] = {{U'A', U'V', -5},   {U'A', U'T', -1}, {U'V', U'A', -3}, {0x1F600, U'A', 4},
                        {U'A', 0x2019, 3}, {U'W', U'a', 300}, {U'W', U'e', -7}, {U'W', U'o', 0},
                        {U'A', U'A', 0},   {U'T', U'A', 0},  {U'V', U'T', 0},  {0x1F601, U'A', 0},
                        {U'A', 0x2018, 0}};
  for (const Case& c : cases) EXPECT_EQ(table.find(c.left, c.right), c.expected) << char(c.left) << char(c.right);
  EXPECT_TRUE(KerningTable{}.empty());
}

}  // namespace
}  // namespace vesk::engine
