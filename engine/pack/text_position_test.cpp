/*
 * Pins the bit layout, ordering and printed form of text positions, and the packing of version
 * text, against literal values, so a changed shift or mask fails here.
 */
#include "engine/pack/text_position.h"

#include <gtest/gtest.h>

#include "engine/pack/format_version.h"

namespace vesk::engine {
namespace {

TEST(TextPosition, PacksDocumentBlockAndOffsetFromTheTop) {
  const TextPosition p = makeTextPosition(0x1234, 0xABCDEF, 0x012345);
  EXPECT_EQ(p, 0x1234ABCDEF012345u);
  EXPECT_EQ(positionDocument(p), 0x1234);
  EXPECT_EQ(positionBlock(p), 0xABCDEFu);
  EXPECT_EQ(positionOffset(p), 0x012345u);
  // Blocks and offsets keep their low 24 bits only.
  EXPECT_EQ(makeTextPosition(1, 0x1000001, 0x2000002), 0x0001000001000002u);
}

TEST(TextPosition, OrdersInReadingOrder) {
  // The largest offset of one block still sorts before offset 0 of the next, because the block's
  // bits lie above the offset's.
  EXPECT_LT(makeTextPosition(0, 5, 0xFFFFFF), makeTextPosition(0, 6, 0));
  EXPECT_LT(makeTextPosition(0, 0xFFFFFF, 9), makeTextPosition(1, 0, 0));
}

TEST(TextPosition, HexHasSixteenLowerCaseDigits) {
  EXPECT_EQ(positionHex(0), "0000000000000000");
  EXPECT_EQ(positionHex(0x0001000002ABCDEFu), "0001000002abcdef");
  EXPECT_EQ(positionHex(~0ull), "ffffffffffffffff");
}

TEST(FormatVersion, PacksTheVersionText) {
  EXPECT_EQ(formatVersion(), 0x200u);
  EXPECT_EQ(packVersion("1.2.3"), 0x010203u);
  // A part that isn't a number counts as 0 and the next part keeps its place.
  EXPECT_EQ(packVersion("1.x.3"), 0x010003u);
  EXPECT_EQ(packVersion("2"), 0x020000u);
  EXPECT_EQ(packVersion(""), 0u);
}

}  // namespace
}  // namespace vesk::engine
