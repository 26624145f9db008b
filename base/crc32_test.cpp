/*
 * Checks both crc32 overloads against fixed values and against each other, including a checksum
 * carried from one call into the next.
 */
#include "base/crc32.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk {
namespace {

TEST(Crc32, KnownValues) {
  struct Case { std::string_view input; std::uint32_t crc; };
  const Case cases[] = {
      {"", 0x00000000u},
      {"123456789", 0xCBF43926u},  // the standard check value
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) EXPECT_EQ(crc32(c.input), c.crc) << c.input;
}

TEST(Crc32, ContinuesAcrossPieces) {
  EXPECT_EQ(crc32("6789", crc32("12345")), 0xCBF43926u);
}

TEST(Crc32, SpanAndStringAgree) {
  const std::vector<std::uint8_t> bytes = {0x00, 0xA5, 0xFF, 0x10};
  // Built from iterators, the string keeps all four bytes; read as a C string it would end at the
  // leading zero.
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(crc32(bytes), crc32(text));
}

}  // namespace
}  // namespace vesk
