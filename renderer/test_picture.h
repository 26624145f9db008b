#pragma once

#include "renderer/bitmap1.h"

#include <cstdint>
#include <vector>

namespace vesk::testing {

// The X4's screen size, which most tests draw at.
constexpr std::int32_t kScreenWidth = 480, kScreenHeight = 800;

// A cleared 1-bit picture to draw into, with a test of one pixel.
struct TestPicture {
  std::vector<std::uint8_t> bytes;
  Bitmap1 bitmap;
  explicit TestPicture(std::int32_t width = kScreenWidth, std::int32_t height = kScreenHeight)
      : bytes(static_cast<std::size_t>((width + 7) / 8 * height), 0), bitmap{bytes.data(), width, height} {}
  bool at(std::int32_t x, std::int32_t y) const {
    return bytes[static_cast<std::size_t>(y * bitmap.rowBytes() + x / 8)] & (0x80 >> (x % 8));
  }
};

}  // namespace vesk::testing
