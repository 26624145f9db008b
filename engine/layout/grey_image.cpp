/*
 * Turns a grey picture upside down in place, or mirrors it on the diagonal into a new one.
 */
#include "engine/layout/grey_image.h"

#include <algorithm>

namespace vesk::engine::images {

void flipVertical(GreyImage& image) {
  const std::size_t row = image.width;
  // bottom is one past the row to swap, so height 0 needs no subtraction. With height 3, rows 0
  // and 2 swap and the middle one stays.
  for (std::uint32_t top = 0, bottom = image.height; top + 1 < bottom; ++top, --bottom) {
    std::swap_ranges(image.pixels.begin() + static_cast<std::ptrdiff_t>(top * row),
                     image.pixels.begin() + static_cast<std::ptrdiff_t>((top + 1) * row),
                     image.pixels.begin() + static_cast<std::ptrdiff_t>((bottom - 1) * row));
  }
}

GreyImage transpose(const GreyImage& image) {
  GreyImage result(image.height, image.width);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) result.at(y, x) = image.at(x, y);
  }
  return result;
}

}  // namespace vesk::engine::images
