/*
 * Checks the byte-wise drawing paths against plain per-pixel answers on small pictures. Rectangles
 * are compared with a direct inside test, and drawn bits with a second picture built through
 * setPixel, so setPixel serves as the reference.
 */
#include "renderer/bitmap1.h"

#include "renderer/test_picture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vesk {
namespace {

using Picture = testing::TestPicture;

TEST(Bitmap1, FillRectClipsAndFillsExactly) {
  struct Case {
    std::int32_t x, y, width, height;
  };
  // The cases cover a rectangle over several bytes, clipping at each edge, the full picture, empty
  // and negative widths, a right edge past the int32 range, and a single pixel.
  for (const Case c : {Case{3, 2, 10, 3}, Case{-5, -5, 8, 8}, Case{15, 9, 100, 100}, Case{0, 0, 21, 11},
                       Case{5, 5, 0, 4}, Case{5, 5, -3, 4}, Case{2147483000, 0, 2000, 1}, Case{9, 1, 1, 1}}) {
    Picture p(21, 11);
    fillRect(p.bitmap, c.x, c.y, c.width, c.height);
    for (std::int32_t y = 0; y < 11; ++y) {
      for (std::int32_t x = 0; x < 21; ++x) {
        const bool inside = x >= c.x && std::int64_t{x} < std::int64_t{c.x} + c.width && y >= c.y && y < c.y + c.height;
        ASSERT_EQ(p.at(x, y), inside) << c.x << "," << c.y << " " << c.width << "x" << c.height << " at " << x << "," << y;
      }
    }
    // Padding bits of each row stay clear.
    for (std::int32_t y = 0; y < 11; ++y) EXPECT_EQ(p.bytes[static_cast<std::size_t>(y * 3 + 2)] & 0x07, 0);
  }
}

// The byte-shifting path must set exactly the pixels a pixel-by-pixel copy sets.
TEST(Bitmap1, DrawBitsMatchesPixelByPixelDrawing) {
  // The fixed seed gives the same 300 rounds on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const std::int32_t width = 1 + static_cast<std::int32_t>(random() % 20);
    const std::int32_t height = 1 + static_cast<std::int32_t>(random() % 6);
    std::vector<std::uint8_t> source(static_cast<std::size_t>((width + 7) / 8 * height));
    for (auto& b : source) b = static_cast<std::uint8_t>(random());  // padding bits set on purpose
    // x runs from -15 to 34 on a picture 37 wide, so rounds reach both the whole-byte path and the
    // clipped one.
    const std::int32_t x = static_cast<std::int32_t>(random() % 50) - 15;
    const std::int32_t y = static_cast<std::int32_t>(random() % 20) - 5;
    Picture fast(37, 13), slow(37, 13);
    drawBits(fast.bitmap, x, y, width, 0, height, source.data());
    for (std::int32_t r = 0; r < height; ++r) {
      for (std::int32_t c = 0; c < width; ++c) {
        if (source[static_cast<std::size_t>(r * ((width + 7) / 8) + c / 8)] & (0x80 >> (c % 8))) {
          setPixel(slow.bitmap, x + c, y + r);
        }
      }
    }
    ASSERT_EQ(fast.bytes, slow.bytes) << "width " << width << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace vesk
