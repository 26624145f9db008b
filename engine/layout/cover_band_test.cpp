#include "engine/layout/cover_band.h"

#include <gtest/gtest.h>

namespace vesk::engine::images {
namespace {

// A canvas with a band of `band` white rows above a picture of `rows` rows.
GreyImage banded(std::uint32_t width, std::uint32_t band, std::uint32_t rows, bool textured) {
  GreyImage canvas(width, band + rows);
  for (std::uint32_t y = band; y < band + rows; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      canvas.at(x, y) = textured ? static_cast<std::uint8_t>((x * 37 + y * 91) % 256) : 90;
    }
  }
  return canvas;
}

TEST(CoverBand, UniformPictureContinuesExactly) {
  GreyImage canvas = banded(40, 30, 20, false);
  fillBand(canvas, 30, 20, 1);
  for (std::uint8_t p : canvas.pixels) ASSERT_EQ(p, 90);
}

TEST(CoverBand, EmptyBandOrPictureChangesNothing) {
  const GreyImage original = banded(20, 10, 10, true);
  for (auto [band, rows] : {std::pair{0u, 10u}, std::pair{10u, 0u}}) {
    GreyImage canvas = original;
    fillBand(canvas, band, rows, 1);
    EXPECT_EQ(canvas.pixels, original.pixels);
  }
}

TEST(CoverBand, TextureIsSeededByTheBandNumber) {
  for (std::uint32_t rows : {8u, 40u}) {  // short pictures take every patch from their first row
    GreyImage first = banded(50, 60, rows, true), again = first, second = first;
    fillBand(first, 60, rows, 1);
    fillBand(again, 60, rows, 1);
    fillBand(second, 60, rows, 2);
    EXPECT_EQ(first.pixels, again.pixels);
    EXPECT_NE(first.pixels, second.pixels);
    // The picture itself is never touched.
    EXPECT_TRUE(std::equal(first.pixels.begin() + 60 * 50, first.pixels.end(),
                           banded(50, 60, rows, true).pixels.begin() + 60 * 50));
  }
}

}  // namespace
}  // namespace vesk::engine::images
