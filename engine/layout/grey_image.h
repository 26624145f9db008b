#pragma once

// An 8-bit grey picture, 0 black to 255 white, rows top to bottom.

#include <cstdint>
#include <vector>

namespace vesk::engine::images {

struct GreyImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height

  GreyImage() = default;
  GreyImage(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 255)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}

  std::uint8_t& at(std::uint32_t x, std::uint32_t y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Swaps row i with row height - 1 - i.
void flipVertical(GreyImage& image);

// The picture mirrored on its diagonal: height × width, pixel (x, y) at (y, x).
GreyImage transpose(const GreyImage& image);

}  // namespace vesk::engine::images
