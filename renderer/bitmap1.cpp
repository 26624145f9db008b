/*
 * Clears a 1-bit picture and draws pixels, rectangles and 1-bit source images into it by OR-ing
 * bits. Shapes are clipped before a byte address is formed. Rectangles and images that fit between
 * the left and right edges are drawn in whole bytes; an image that sticks out sideways goes
 * through setPixel instead.
 */
#include "renderer/bitmap1.h"

#include <algorithm>
#include <cstring>

namespace vesk {

void clear(Bitmap1& picture) {
  if (picture.data != nullptr && picture.width > 0 && picture.height > 0) {
    std::memset(picture.data, 0, static_cast<std::size_t>(picture.rowBytes()) * picture.height);
  }
}

void setPixel(Bitmap1& picture, std::int32_t x, std::int32_t y) {
  if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
  // Pixel x = 10 lies in byte 1 under the mask 0x80 >> 2 = 0x20.
  picture.data[static_cast<std::size_t>(y) * picture.rowBytes() + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
}

void fillRect(Bitmap1& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  // Clip in 64 bits: x + width may pass the int32 range.
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width, picture.width);
  const std::int64_t top = std::max<std::int64_t>(y, 0);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height, picture.height);
  // A zero or negative width or height ends here too, since right or bottom then does not pass its
  // start.
  if (left >= right || top >= bottom) return;
  const auto first = static_cast<std::int32_t>(left), last = static_cast<std::int32_t>(right - 1);
  const std::int32_t firstByte = first / 8, lastByte = last / 8;
  // For pixels 3 to 12 the head mask is 0x1F in byte 0 and the tail mask 0xF8 in byte 1.
  const auto headMask = static_cast<std::uint8_t>(0xFFu >> (first % 8));
  const auto tailMask = static_cast<std::uint8_t>(0xFFu << (7 - last % 8));
  for (std::int64_t row = top; row < bottom; ++row) {
    std::uint8_t* line = picture.data + row * picture.rowBytes();
    // Within one byte only the overlap counts: pixels 2 to 4 give 0x3F & 0xF8 = 0x38.
    if (firstByte == lastByte) {
      line[firstByte] |= headMask & tailMask;
      continue;
    }
    line[firstByte] |= headMask;
    if (lastByte - firstByte > 1) std::memset(line + firstByte + 1, 0xFF, lastByte - firstByte - 1);
    line[lastByte] |= tailMask;
  }
}

void drawBits(Bitmap1& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t rowIndex,
              std::int32_t rowCount, const std::uint8_t* rows) {
  if (width <= 0 || rowCount <= 0 || rows == nullptr) return;
  const std::int32_t sourceRowBytes = (width + 7) / 8;
  const std::int64_t top = std::int64_t{y} + rowIndex;
  const bool wholeRows = x >= 0 && std::int64_t{x} + width <= picture.width;
  for (std::int32_t r = 0; r < rowCount; ++r) {
    const std::int64_t py = top + r;
    if (py < 0) continue;
    if (py >= picture.height) break;
    // rows points at source row 0, so rowIndex moves both the source address and the target row.
    const std::uint8_t* source = rows + static_cast<std::size_t>(rowIndex + r) * sourceRowBytes;
    std::uint8_t* line = picture.data + py * picture.rowBytes();
    if (wholeRows) {
      // Shift whole source bytes into place; the source's padding bits are masked off.
      const std::int32_t shift = x % 8;
      std::uint8_t* out = line + x / 8;
      for (std::int32_t i = 0; i < sourceRowBytes; ++i) {
        std::uint8_t bits = source[i];
        // A source 10 pixels wide owns two bits of its last byte, mask 0xC0.
        if (i == sourceRowBytes - 1 && width % 8 != 0) bits &= static_cast<std::uint8_t>(0xFFu << (8 - width % 8));
        if (bits == 0) continue;
        out[i] |= static_cast<std::uint8_t>(bits >> shift);
        if (shift != 0) {
          // With shift 5, bits 0xF0 put 0x07 in this byte and 0x80 in the next.
          const auto spill = static_cast<std::uint8_t>(bits << (8 - shift));
          if (spill != 0) out[i + 1] |= spill;  // inside the row: the ink ends before x + width
        }
      }
      continue;
    }
    for (std::int32_t c = 0; c < width; ++c) {
      if (source[c / 8] & (0x80u >> (c % 8))) setPixel(picture, x + c, static_cast<std::int32_t>(py));
    }
  }
}

}  // namespace vesk
