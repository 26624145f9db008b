#pragma once

#include <QImage>
#include <QUuid>

#include <cstdint>
#include <vector>

namespace vesk::preparation {

// One drawn page: 1 bit per pixel, rows top to bottom of (width + 7) / 8 bytes, the first
// pixel of a byte in its most significant bit, a set bit ink. A plain value that may travel
// between threads.
struct PageBitmap {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> bits;
  QUuid id;  // new for every drawn page

  // Two drawings are equal only when they are the same drawing: the views tell a freshly drawn
  // page from the one they show by its id, even when the ink is the same.
  bool operator==(const PageBitmap& other) const { return id == other.id; }

  // Source pixels that make up one target pixel along an axis, and the share of each.
  struct AreaWeights {
    std::int64_t first = 0;
    std::vector<float> weights;
  };
  // Area-average weights from `source` pixels to `target` pixels along one axis.
  static std::vector<AreaWeights> areaWeights(std::int64_t source, std::int64_t target);

  // The page as a grey picture of `width` × `height` pixels: at the page's own size the 1-bit
  // rows themselves (set bits black), at any other size each pixel the page's ink coverage of
  // its area, paper 255 and full ink 0. A null image for empty sizes, bits shorter than the
  // page, or a size no screen has.
  QImage image(std::int64_t width, std::int64_t height) const;
};

}  // namespace vesk::preparation
