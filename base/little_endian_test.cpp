/*
 * Checks the cursor and the loaders under it: values are read low byte first, a failed read
 * consumes nothing, and high bytes stay unsigned.
 */
#include "base/little_endian.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk {
namespace {

TEST(LittleEndianReader, ReadsInOrder) {
  // Fields of 1, 2, 4 and 8 bytes back to back, 15 in all, which the four reads use up exactly.
  const std::vector<std::uint8_t> bytes = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12,
                                           0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  LittleEndianReader r(bytes);
  EXPECT_EQ(r.u8(), 0x01);
  EXPECT_EQ(r.u16(), 0x1234);
  EXPECT_EQ(r.u32(), 0x12345678u);
  EXPECT_EQ(r.u64(), 0x0102030405060708ull);
  EXPECT_TRUE(r.atEnd());
}

TEST(LittleEndianReader, ShortReadLeavesCursorInPlace) {
  const std::vector<std::uint8_t> bytes = {0xAA, 0xBB, 0xCC};
  LittleEndianReader r(bytes);
  EXPECT_EQ(r.u32(), std::nullopt);
  EXPECT_EQ(r.offset(), 0u);
  EXPECT_EQ(r.u16(), 0xBBAA);
  // One byte is left, so asking for two fails and 0xCC is still there for the next read.
  EXPECT_EQ(r.bytes(2), std::nullopt);
  EXPECT_EQ(r.u8(), 0xCC);
  EXPECT_EQ(r.u8(), std::nullopt);
}

TEST(LittleEndianReader, HighBitsDoNotSignExtend) {
  const std::vector<std::uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(loadLE32(bytes.data()), 0xFFFFFFFFu);
  EXPECT_EQ(loadLE16(bytes.data()), 0xFFFF);
}

}  // namespace
}  // namespace vesk
