#include "engine/layout/image_scaling.h"

#include <algorithm>
#include <array>

namespace vesk::engine::images {

namespace {

std::uint32_t clampSide(std::uint64_t value, std::uint32_t limit) {
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(value, 1, std::max<std::uint32_t>(limit, 1)));
}

// Area averaging of lines of one length onto another, its spans and weights worked out once
// for every line of a picture. On the common scale, source j covers [j b, (j + 1) b) and
// output k covers [k a, (k + 1) a).
class LineResampler {
 public:
  LineResampler(std::uint32_t from, std::uint32_t to) : a_(from), b_(std::max<std::uint32_t>(to, 1)) {
    if (a_ == 0 || a_ == b_) return;
    spans_.reserve(b_);
    std::uint64_t j = 0;
    for (std::uint64_t k = 0; k < b_; ++k) {
      const std::uint64_t low = k * a_, high = (k + 1) * a_;
      while (j < a_ && (j + 1) * b_ <= low) ++j;
      Span span{static_cast<std::uint32_t>(j), 0, static_cast<std::uint32_t>(weights_.size())};
      for (std::uint64_t i = j; i < a_ && i * b_ < high; ++i) {
        weights_.push_back(std::min(high, (i + 1) * b_) - std::max(low, i * b_));
        ++span.count;
      }
      spans_.push_back(span);
    }
  }

  // Resamples rows of `width` values across them: output value x of row k is what apply()
  // gives along column x, clamped to a byte. Row by row, so that memory is read in order.
  void applyAcrossRows(const std::uint32_t* in, std::size_t width, std::uint8_t* out) const {
    const auto toByte = [](std::uint32_t v) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255)); };
    if (a_ == 0) {
      std::fill(out, out + b_ * width, std::uint8_t{0});
      return;
    }
    if (a_ == b_) {
      std::transform(in, in + b_ * width, out, toByte);
      return;
    }
    std::vector<std::uint64_t> sums(width);
    for (std::size_t k = 0; k < spans_.size(); ++k) {
      const Span& span = spans_[k];
      std::fill(sums.begin(), sums.end(), 0);
      for (std::uint32_t i = 0; i < span.count; ++i) {
        const std::uint64_t weight = weights_[span.firstWeight + i];
        const std::uint32_t* row = in + (span.first + i) * width;
        for (std::size_t x = 0; x < width; ++x) sums[x] += weight * row[x];
      }
      std::uint8_t* line = out + k * width;
      for (std::size_t x = 0; x < width; ++x) line[x] = toByte(static_cast<std::uint32_t>((sums[x] + a_ / 2) / a_));
    }
  }

  // Reads `from` values `inStride` apart and writes `to` values `outStride` apart.
  template <typename Value>
  void apply(const Value* in, std::size_t inStride, std::uint32_t* out, std::size_t outStride) const {
    if (a_ == 0) {
      for (std::uint64_t k = 0; k < b_; ++k) out[k * outStride] = 0;
      return;
    }
    if (a_ == b_) {
      for (std::uint64_t k = 0; k < b_; ++k) out[k * outStride] = in[k * inStride];
      return;
    }
    for (std::size_t k = 0; k < spans_.size(); ++k) {
      const Span& span = spans_[k];
      const std::uint64_t* weight = weights_.data() + span.firstWeight;
      const Value* value = in + span.first * inStride;
      std::uint64_t sum = 0;
      for (std::uint32_t i = 0; i < span.count; ++i) sum += weight[i] * value[i * inStride];
      out[k * outStride] = static_cast<std::uint32_t>((sum + a_ / 2) / a_);
    }
  }

 private:
  struct Span {
    std::uint32_t first = 0, count = 0, firstWeight = 0;
  };
  std::uint64_t a_, b_;
  std::vector<Span> spans_;
  std::vector<std::uint64_t> weights_;
};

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
  const LineResampler resampler(static_cast<std::uint32_t>(values.size()), newLength);
  std::vector<std::uint32_t> out(std::max<std::uint32_t>(newLength, 1));
  resampler.apply(values.data(), 1, out.data(), 1);
  return out;
}

GreyImage resize(const GreyImage& image, std::uint32_t newWidth, std::uint32_t newHeight) {
  newWidth = std::max<std::uint32_t>(newWidth, 1);
  newHeight = std::max<std::uint32_t>(newHeight, 1);
  // Row pass into integers, kept unrounded to 8 bits before the column pass.
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(image.height) * newWidth);
  const LineResampler alongRows(image.width, newWidth);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    alongRows.apply(image.pixels.data() + static_cast<std::size_t>(y) * image.width, 1,
                    rows.data() + static_cast<std::size_t>(y) * newWidth, 1);
  }
  GreyImage result(newWidth, newHeight);
  const LineResampler alongColumns(image.height, newHeight);
  alongColumns.applyAcrossRows(rows.data(), newWidth, result.pixels.data());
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
