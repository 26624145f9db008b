#include "engine/layout/image_scaling.h"

#include <algorithm>
#include <array>

namespace vesk::engine::images {

namespace {

std::uint32_t clampSide(std::uint64_t value, std::uint32_t limit) {
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(value, 1, std::max<std::uint32_t>(limit, 1)));
}

}  // namespace

Size fitInside(Size picture, Size box) {
  const std::uint64_t w = picture.width, h = picture.height;
  const bool byHeight = w * box.height < h * box.width;
  const std::uint64_t numerator = byHeight ? box.height : box.width;
  const std::uint64_t denominator = std::max<std::uint64_t>(byHeight ? h : w, 1);
  return {clampSide(w * numerator / denominator, box.width), clampSide(h * numerator / denominator, box.height)};
}

Size fitTextImage(Size picture, Size box) {
  const std::uint64_t w = std::max<std::uint32_t>(picture.width, 1), h = std::max<std::uint32_t>(picture.height, 1);
  const bool byHeight = w * box.height < h * box.width;
  const std::uint64_t s = byHeight ? h : w;
  std::uint64_t t = byHeight ? box.height : box.width;
  if (w * 4 < box.width && h * 4 < box.height) t = std::min(s, t);
  t = std::min(t, 2 * s);
  return {clampSide(t * w / s, box.width), clampSide(t * h / s, box.height)};
}

std::vector<std::uint32_t> resampleLine(std::span<const std::uint32_t> values, std::uint32_t newLength) {
  const std::uint64_t a = values.size();
  const std::uint64_t b = std::max<std::uint32_t>(newLength, 1);
  std::vector<std::uint32_t> out(b);
  if (a == 0) return out;
  if (a == b) {
    std::copy(values.begin(), values.end(), out.begin());
    return out;
  }
  // On the common scale, source j covers [j b, (j + 1) b) and output k covers [k a, (k + 1) a).
  std::uint64_t j = 0;
  for (std::uint64_t k = 0; k < b; ++k) {
    const std::uint64_t low = k * a, high = (k + 1) * a;
    while (j < a && (j + 1) * b <= low) ++j;
    std::uint64_t sum = 0;
    for (std::uint64_t i = j; i < a && i * b < high; ++i) {
      const std::uint64_t overlap = std::min(high, (i + 1) * b) - std::max(low, i * b);
      sum += overlap * values[i];
    }
    out[k] = static_cast<std::uint32_t>((sum + a / 2) / a);
  }
  return out;
}

GreyImage resize(const GreyImage& image, std::uint32_t newWidth, std::uint32_t newHeight) {
  newWidth = std::max<std::uint32_t>(newWidth, 1);
  newHeight = std::max<std::uint32_t>(newHeight, 1);
  // Row pass into integers, kept unrounded to 8 bits before the column pass.
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(image.height) * newWidth);
  std::vector<std::uint32_t> line(image.width);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* source = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    std::copy(source, source + image.width, line.begin());
    const auto resampled = resampleLine(line, newWidth);
    std::copy(resampled.begin(), resampled.end(), rows.begin() + static_cast<std::ptrdiff_t>(y) * newWidth);
  }
  GreyImage result(newWidth, newHeight);
  std::vector<std::uint32_t> column(image.height);
  for (std::uint32_t x = 0; x < newWidth; ++x) {
    for (std::uint32_t y = 0; y < image.height; ++y) column[y] = rows[static_cast<std::size_t>(y) * newWidth + x];
    const auto resampled = resampleLine(column, newHeight);
    for (std::uint32_t y = 0; y < newHeight; ++y) result.at(x, y) = static_cast<std::uint8_t>(std::min<std::uint32_t>(resampled[y], 255));
  }
  return result;
}

void stretchLevels(GreyImage& image) {
  std::array<std::uint64_t, 256> counts{};
  for (std::uint8_t p : image.pixels) ++counts[p];
  const std::uint64_t t = static_cast<std::uint32_t>(image.pixels.size()) / 100;
  int low = 0, high = 255;
  for (std::uint64_t running = 0; low < 255; ++low) {
    running += counts[static_cast<std::size_t>(low)];
    if (running > t) break;
  }
  for (std::uint64_t running = 0; high > 0; --high) {
    running += counts[static_cast<std::size_t>(high)];
    if (running > t) break;
  }
  if (high - low < 32 || (low == 0 && high == 255)) return;
  for (std::uint8_t& p : image.pixels) p = static_cast<std::uint8_t>(std::clamp((p - low) * 255 / (high - low), 0, 255));
}

}  // namespace vesk::engine::images
