/*
 * Turns grey into black and white in one scan, row by row from the left, passing each pixel's
 * rounding error on to pixels not yet visited.
 */
#include "engine/layout/dither.h"

#include <vector>

namespace vesk::engine::images {

// The picture must hold width * height pixels, and both sides must fit in 16 bits.
engine::EditionImage dither(const GreyImage& image, Dither method) {
  const std::int64_t width = image.width, height = image.height;
  // Signed and wider than a pixel, because the shares added can push a cell below 0 or above 255.
  std::vector<std::int32_t> cells(image.pixels.begin(), image.pixels.end());
  auto spread = [&](std::int64_t x, std::int64_t y, std::int32_t share) {
    // Shares past the sides or the bottom are dropped. No target lies above the current row, so y
    // needs no lower check.
    if (x >= 0 && x < width && y < height) cells[static_cast<std::size_t>(y * width + x)] += share;
  };

  engine::EditionImage result;
  result.width = static_cast<std::uint16_t>(width);
  result.height = static_cast<std::uint16_t>(height);
  const std::size_t stride = static_cast<std::size_t>((width + 7) / 8);
  result.bits.assign(stride * static_cast<std::size_t>(height), 0);

  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      const std::int32_t value = cells[static_cast<std::size_t>(y * width + x)];
      std::int32_t error = value;
      if (value > 127) {
        error = value - 255;
      } else {
        // The leftmost pixel takes the highest bit: x = 9 sets 0x40 in the row's second byte.
        result.bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8)] |=
            static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
      if (method == Dither::FloydSteinberg) {
        // Each share is truncated towards zero: an error of 100 sends on 43, 18, 31 and 6, which
        // is 98.
        spread(x + 1, y, error * 7 / 16);
        spread(x - 1, y + 1, error * 3 / 16);
        spread(x, y + 1, error * 5 / 16);
        spread(x + 1, y + 1, error * 1 / 16);
      } else {
        // Only six eighths of the error travel on, which keeps the contrast up.
        const std::int32_t e = error / 8;
        spread(x + 1, y, e);
        spread(x + 2, y, e);
        spread(x - 1, y + 1, e);
        spread(x, y + 1, e);
        spread(x + 1, y + 1, e);
        spread(x, y + 2, e);
      }
    }
  }
  return result;
}

}  // namespace vesk::engine::images
