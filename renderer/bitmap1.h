#pragma once

#include <cstdint>

namespace vesk {

// A 1-bit picture over caller memory: rows of (width + 7) / 8 bytes, top row first, the most
// significant bit leftmost, a set bit black. Drawing only ever sets bits, and every write is
// clipped to the picture.
struct Bitmap1 {
  std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;

  std::int32_t rowBytes() const { return (width + 7) / 8; }
};

void clear(Bitmap1& picture);
void setPixel(Bitmap1& picture, std::int32_t x, std::int32_t y);
void fillRect(Bitmap1& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
// Draws rows [rowIndex, rowIndex + rowCount) of a 1-bit source of the given width, whose rows
// are rowBytes apart, with the source's top-left corner at (x, y).
void drawBits(Bitmap1& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t rowIndex,
              std::int32_t rowCount, const std::uint8_t* rows);

}  // namespace vesk
