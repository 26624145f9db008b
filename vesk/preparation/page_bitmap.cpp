#include "vesk/preparation/page_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vesk::preparation {

namespace {

// Larger than any screen or window; keeps the float passes of a hostile size from asking for
// gigabytes.
constexpr std::int64_t largestSide = 32768;

bool usable(std::int64_t width, std::int64_t height) {
  return width >= 1 && height >= 1 && width <= largestSide && height <= largestSide;
}

}  // namespace

std::vector<PageBitmap::AreaWeights> PageBitmap::areaWeights(std::int64_t source, std::int64_t target) {
  std::vector<AreaWeights> entries;
  if (source < 1 || target < 1) return entries;
  entries.reserve(static_cast<std::size_t>(target));
  const double scale = static_cast<double>(source) / static_cast<double>(target);
  for (std::int64_t i = 0; i < target; ++i) {
    const double a = scale * static_cast<double>(i);
    const double b = scale * static_cast<double>(i + 1);
    const auto first = std::min(static_cast<std::int64_t>(std::floor(a)), source - 1);
    const auto last = std::max(std::min(static_cast<std::int64_t>(std::floor(b - 1e-9)), source - 1), first);
    AreaWeights entry{first, {}};
    entry.weights.reserve(static_cast<std::size_t>(last - first + 1));
    for (std::int64_t j = first; j <= last; ++j) {
      const double covered = std::min(b, static_cast<double>(j + 1)) - std::max(a, static_cast<double>(j));
      entry.weights.push_back(static_cast<float>(std::max(covered, 0.0) / scale));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

QImage PageBitmap::image(std::int64_t targetWidth, std::int64_t targetHeight) const {
  if (!usable(targetWidth, targetHeight) || !usable(width, height)) return {};
  const auto rowBytes = static_cast<std::size_t>((width + 7) / 8);
  if (bits.size() < rowBytes * static_cast<std::size_t>(height)) return {};

  if (targetWidth == width && targetHeight == height) {
    QImage picture(static_cast<int>(width), static_cast<int>(height), QImage::Format_Mono);
    if (picture.isNull()) return {};
    picture.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // a set bit is ink
    for (int y = 0; y < picture.height(); ++y)
      std::memcpy(picture.scanLine(y), bits.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    return picture;
  }

  QImage picture(static_cast<int>(targetWidth), static_cast<int>(targetHeight), QImage::Format_Grayscale8);
  if (picture.isNull()) return {};
  const auto columns = areaWeights(width, targetWidth);
  const auto rows = areaWeights(height, targetHeight);

  // Horizontal pass: the ink coverage of each target column on every source row.
  const auto w = static_cast<std::size_t>(width);
  const auto tw = static_cast<std::size_t>(targetWidth);
  std::vector<float> coverage(tw * static_cast<std::size_t>(height));
  std::vector<float> pixels(w);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::uint8_t* row = bits.data() + y * rowBytes;
    float* out = coverage.data() + y * tw;
    // Most rows of a page are paper: their coverage stays 0.
    if (std::all_of(row, row + rowBytes, [](std::uint8_t b) { return b == 0; })) continue;
    for (std::size_t x = 0; x < w; ++x) pixels[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 1.0f : 0.0f;
    for (std::size_t x = 0; x < tw; ++x) {
      const AreaWeights& column = columns[x];
      float sum = 0;
      for (std::size_t k = 0; k < column.weights.size(); ++k)
        sum += column.weights[k] * pixels[static_cast<std::size_t>(column.first) + k];
      out[x] = sum;
    }
  }

  // Vertical pass, a row at a time so both arrays are read in order: the coverage of each
  // target pixel, turned into grey.
  std::vector<float> sums(tw);
  for (std::size_t ty = 0; ty < static_cast<std::size_t>(targetHeight); ++ty) {
    const AreaWeights& row = rows[ty];
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (std::size_t k = 0; k < row.weights.size(); ++k) {
      const float weight = row.weights[k];
      const float* in = coverage.data() + (static_cast<std::size_t>(row.first) + k) * tw;
      for (std::size_t x = 0; x < tw; ++x) sums[x] += weight * in[x];
    }
    uchar* out = picture.scanLine(static_cast<int>(ty));
    for (std::size_t x = 0; x < tw; ++x)
      out[x] = static_cast<uchar>(std::clamp((1.0f - sums[x]) * 255.0f + 0.5f, 0.0f, 255.0f));
  }
  return picture;
}

}  // namespace vesk::preparation
