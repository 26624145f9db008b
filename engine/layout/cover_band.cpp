/*
 * Paints the rows above a picture in two layers, both worked out in integers at sixteen times the
 * grey scale. The first is a blur grown out of the picture's top rows by three passes of box
 * means; the second is fine detail cut from the same edge and laid down in overlapping patches.
 * Only the last loop writes to the canvas, so the earlier steps read the picture as it came, and
 * the band's old content plays no part.
 */
#include "engine/layout/cover_band.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vesk::engine::images {

namespace {

// A table of running sums with a zero first row and column: any box sum in constant time.
class SummedArea {
 public:
  SummedArea(const std::vector<std::int64_t>& values, std::int64_t rows, std::int64_t columns)
      : columns_(columns + 1), sums_(static_cast<std::size_t>((rows + 1) * (columns + 1)), 0) {
    for (std::int64_t r = 0; r < rows; ++r) {
      std::int64_t rowSum = 0;
      for (std::int64_t c = 0; c < columns; ++c) {
        rowSum += values[static_cast<std::size_t>(r * columns + c)];
        at(r + 1, c + 1) = at(r, c + 1) + rowSum;
      }
    }
  }
  // Sum over rows [r0, r1) and columns [c0, c1).
  std::int64_t sum(std::int64_t r0, std::int64_t r1, std::int64_t c0, std::int64_t c1) const {
    // The strips above and to the left are taken away; their shared corner, removed twice by that,
    // is added back.
    return at(r1, c1) - at(r0, c1) - at(r1, c0) + at(r0, c0);
  }

 private:
  std::int64_t& at(std::int64_t r, std::int64_t c) { return sums_[static_cast<std::size_t>(r * columns_ + c)]; }
  std::int64_t at(std::int64_t r, std::int64_t c) const { return sums_[static_cast<std::size_t>(r * columns_ + c)]; }
  std::int64_t columns_;
  std::vector<std::int64_t> sums_;
};

// Depends on its input alone, so the same band number and patch position pick the same texture on
// each run.
std::uint64_t splitMix64(std::uint64_t input) {
  std::uint64_t z = input + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::int64_t integerSquareRoot(std::int64_t value) {
  if (value < 2) return value < 0 ? 0 : value;
  // The floating-point root can be off after rounding for large values; the two loops settle it on
  // the largest root whose square does not exceed value, such as 6 for 48.
  std::int64_t root = static_cast<std::int64_t>(__builtin_sqrt(static_cast<double>(value)));
  while (root * root > value) --root;
  while ((root + 1) * (root + 1) <= value) ++root;
  return root;
}

}  // namespace

void fillBand(GreyImage& canvas, std::uint32_t band, std::uint32_t pictureRows, std::uint8_t bandNumber) {
  const std::int64_t B = band, W = canvas.width;
  // The height is widened before the subtraction, so a canvas shorter than the band gives a
  // negative A and an early return, not a wrapped count.
  const std::int64_t A = std::min<std::int64_t>(pictureRows, static_cast<std::int64_t>(canvas.height) - B);
  if (B == 0 || A <= 0 || W == 0) return;

  // Work area: the band, then the picture's first S rows, in sixteenths.
  const std::int64_t S = std::min<std::int64_t>(A, B / 2 + 4);
  // The furthest box of the first pass belongs to row 0 and ends about B / 2 + 3 rows into the
  // picture: 33 for a band of 60, where S is 34. S therefore cuts a box short only when the
  // picture itself is short.
  const std::int64_t R = B + S;
  std::vector<std::int64_t> work(static_cast<std::size_t>(R * W), 0);
  for (std::int64_t r = B; r < R; ++r) {
    for (std::int64_t x = 0; x < W; ++x) {
      work[static_cast<std::size_t>(r * W + x)] = 16 * canvas.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(r));
    }
  }

  for (int pass = 1; pass <= 3; ++pass) {
    // The table is a snapshot: rows rewritten in this pass do not feed its later rows, only the
    // next pass.
    const SummedArea table(work, R, W);
    for (std::int64_t d = 1; d <= B; ++d) {
      const std::int64_t r = B - d;
      const std::int64_t reach = pass == 1 ? 3 * d / 2 + 2 : 3 * d / 4 + 1;
      // In the first pass the band rows of work are still zero and would darken the mean, so the
      // box starts at the picture. Later passes centre it on the pixel and smooth the band itself;
      // only the four rows nearest the picture still reach its first row.
      const std::int64_t r0 = pass == 1 ? B : std::max<std::int64_t>(0, r - reach);
      const std::int64_t r1 = std::min(R, r + reach + 1);
      for (std::int64_t x = 0; x < W; ++x) {
        const std::int64_t c0 = x - std::min(reach, x);
        const std::int64_t c1 = std::min(W, x + reach + 1);
        const std::int64_t area = (c1 - c0) * (r1 - r0);
        // Dividing by the clipped area keeps the borders as bright as the middle, and a uniform
        // grey of 90 stays exactly 1440.
        work[static_cast<std::size_t>(r * W + x)] = (table.sum(r0, r1, c0, c1) + area / 2) / area;
      }
    }
  }

  // Detail of the picture's edge: each pixel against its 7 × 7 mean, softened toward ±512.
  const std::int64_t L = std::min<std::int64_t>(A, 32);
  // Three rows more than L, so the mean window of the last detail row is not cut off while the
  // picture goes on.
  const std::int64_t detailSource = std::min(A, L + 3);
  std::vector<std::int64_t> picture(static_cast<std::size_t>(detailSource * W));
  for (std::int64_t m = 0; m < detailSource; ++m) {
    for (std::int64_t x = 0; x < W; ++x) {
      picture[static_cast<std::size_t>(m * W + x)] =
          16 * canvas.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(B + m));
    }
  }
  const SummedArea pictureSums(picture, detailSource, W);
  std::vector<std::int64_t> detail(static_cast<std::size_t>(L * W));
  for (std::int64_t m = 0; m < L; ++m) {
    const std::int64_t r0 = std::max<std::int64_t>(0, m - 3), r1 = std::min(detailSource, m + 4);
    for (std::int64_t x = 0; x < W; ++x) {
      const std::int64_t c0 = std::max<std::int64_t>(0, x - 3), c1 = std::min(W, x + 4);
      const std::int64_t count = (r1 - r0) * (c1 - c0);
      const std::int64_t mean = (pictureSums.sum(r0, r1, c0, c1) + count / 2) / count;
      const std::int64_t q = picture[static_cast<std::size_t>(m * W + x)] - mean;
      // A difference of 512, or 32 grey levels, becomes 256; larger ones approach 512 without
      // reaching it, so a hard edge cannot dominate the texture.
      detail[static_cast<std::size_t>(m * W + x)] = q * 512 / (std::abs(q) + 512);
    }
  }

  // Texture: overlapping 16 × 16 patches of edge detail, each from a seeded random place.
  std::vector<std::int64_t> weighted(static_cast<std::size_t>(B * W), 0), squares(static_cast<std::size_t>(B * W), 0);
  // Patches start every 8 pixels from -8 on, so each band pixel lies under four of them, at the
  // borders too.
  for (std::int64_t t = 0; t <= B / 8 + 1; ++t) {
    for (std::int64_t u = 0; u <= W / 8 + 1; ++u) {
      const std::uint64_t z = splitMix64((std::uint64_t{bandNumber} << 48) ^ (static_cast<std::uint64_t>(t) << 24) ^
                                         static_cast<std::uint64_t>(u));
      // Before clamping, the source lies at most 40 columns to either side of the patch's own
      // first column, 8 * u - 8.
      const std::int64_t sx = std::clamp<std::int64_t>(8 * u - 48 + static_cast<std::int64_t>(z % 81), 0,
                                                       std::max<std::int64_t>(W - 16, 0));
      // Starts of 0 to L - 16 keep all 16 rows inside the detail. With fewer than 16 rows, the min
      // below repeats the last one.
      const std::int64_t sy = A > 16 ? static_cast<std::int64_t>((z >> 32) % static_cast<std::uint64_t>(L - 15)) : 0;
      for (std::int64_t k = 0; k < 16; ++k) {
        const std::int64_t row = 8 * t - 8 + k;
        if (row < 0 || row >= B) continue;
        for (std::int64_t l = 0; l < 16; ++l) {
          const std::int64_t column = 8 * u - 8 + l;
          if (column < 0 || column >= W) continue;
          // The weight falls from 64 in the middle of a patch to 1 at its corners, which hides the
          // seams.
          const std::int64_t weight = (std::min(k, 15 - k) + 1) * (std::min(l, 15 - l) + 1);
          const std::int64_t value =
              detail[static_cast<std::size_t>(std::min(L - 1, sy + k) * W + std::min(W - 1, sx + l))];
          weighted[static_cast<std::size_t>(row * W + column)] += value * weight;
          squares[static_cast<std::size_t>(row * W + column)] += weight * weight;
        }
      }
    }
  }

  for (std::int64_t d = 1; d <= B; ++d) {
    const std::int64_t r = B - d;
    for (std::int64_t x = 0; x < W; ++x) {
      const auto at = static_cast<std::size_t>(r * W + x);
      // Dividing by the root of the summed squares, not by the sum of weights, keeps unrelated
      // patches from averaging each other flat. Weights 16, 20, 20 and 25 give 1681 and a divisor
      // of 41, not 81.
      std::int64_t s = integerSquareRoot(squares[at]);
      if (s < 2) s = 1;
      const std::int64_t texture = weighted[at] / s;
      // The texture halves by d = 32 and reaches a quarter at d = 96, where the constant branch
      // takes over without a step.
      const std::int64_t faded = d < 96 ? texture * 32 / (d + 32) : texture / 4;
      canvas.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(r)) =
          static_cast<std::uint8_t>(std::clamp<std::int64_t>((work[at] + faded + 8) / 16, 0, 255));
    }
  }
}

}  // namespace vesk::engine::images
