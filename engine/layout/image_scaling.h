#pragma once

// Fitting, area-average resampling and level stretching of grey pictures, in integers.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/layout/grey_image.h"

namespace vesk::engine::images {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(Size, Size) = default;
};

// The largest size of the picture's proportions inside the box; it may grow to fill it.
Size fitInside(Size picture, Size box);

// The size of a picture in the text: at most twice its own size, never grown when it is
// under a quarter of the box both ways, never larger than the box.
Size fitTextImage(Size picture, Size box);

// Maps a line of values onto newLength values by area averaging.
std::vector<std::uint32_t> resampleLine(std::span<const std::uint32_t> values, std::uint32_t newLength);

// Rows first, then columns; a target of 0 counts as 1.
GreyImage resize(const GreyImage& image, std::uint32_t newWidth, std::uint32_t newHeight);

// Spreads the levels between the 1 % points over 0 to 255, unless the span is already
// full or narrower than 32 levels.
void stretchLevels(GreyImage& image);

}  // namespace vesk::engine::images
