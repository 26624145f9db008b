/*
 * Checks the threshold, the bit packing and both diffusion methods on pictures small enough to
 * work out by hand.
 */
#include "engine/layout/dither.h"

#include <gtest/gtest.h>

namespace vesk::engine::images {
namespace {

TEST(Dither, PacksRowsAndDiffusesError) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::vector<std::uint8_t> grey;
    Dither method;
    std::vector<std::uint8_t> bits;
  };
  // Nine pixels need two bytes a row, and the seven spare bits stay clear. In the mid grey case,
  // 128 turns white and passes on -55, so the next cell is 73 and black; that passes on 31, giving
  // 159 and white, then 86 and black: 0101, or 0x50.
  const Case cases[] = {
      {"white gives no bits", 9, 1, std::vector<std::uint8_t>(9, 255), Dither::Atkinson, {0x00, 0x00}},
      {"black sets every bit, none past the width", 9, 1, std::vector<std::uint8_t>(9, 0), Dither::Atkinson, {0xFF, 0x80}},
      {"127 is black, 128 white", 2, 1, {127, 128}, Dither::FloydSteinberg, {0x80}},
      // 100 is black; Floyd-Steinberg sends 5/16 of it straight down (131: white) ...
      {"one column, Floyd-Steinberg", 1, 2, {100, 100}, Dither::FloydSteinberg, {0x80, 0x00}},
      // ... Atkinson only an eighth (112: black).
      {"one column, Atkinson", 1, 2, {100, 100}, Dither::Atkinson, {0x80, 0x80}},
      {"mid grey alternates", 4, 1, {128, 128, 128, 128}, Dither::FloydSteinberg, {0x50}},
  };
  for (const Case& c : cases) {
    GreyImage image(c.width, c.height);
    // Replaces the whole pixel vector, so each case must list exactly width * height values.
    image.pixels = c.grey;
    const engine::EditionImage result = dither(image, c.method);
    EXPECT_EQ(result.width, c.width) << c.name;
    EXPECT_EQ(result.height, c.height) << c.name;
    EXPECT_EQ(result.role, 0) << c.name;
    EXPECT_EQ(result.bits, c.bits) << c.name;
  }
}

}  // namespace
}  // namespace vesk::engine::images
