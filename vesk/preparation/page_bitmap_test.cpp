// Pages turned into pictures: the 1-bit rows at their own size, area averages at any other.
#include "vesk/preparation/page_bitmap.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vesk::preparation {
namespace {

PageBitmap page(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> bits) {
  return {width, height, std::move(bits), QUuid::createUuid()};
}

std::vector<int> greys(const QImage& image) {
  std::vector<int> values;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) values.push_back(qGray(image.pixel(x, y)));
  return values;
}

TEST(PageBitmapTest, AreaWeightsShareEachTargetPixelAmongTheSourcePixelsItCovers) {
  const struct {
    std::int64_t source, target;
    std::vector<std::int64_t> firsts;
    std::vector<std::vector<float>> weights;
  } cases[] = {
      {4, 2, {0, 2}, {{0.5f, 0.5f}, {0.5f, 0.5f}}},
      {3, 2, {0, 1}, {{2.0f / 3, 1.0f / 3}, {1.0f / 3, 2.0f / 3}}},
      {1, 3, {0, 0, 0}, {{1.0f}, {1.0f}, {1.0f}}},
      {2, 3, {0, 0, 1}, {{1.0f}, {0.5f, 0.5f}, {1.0f}}},
      {5, 5, {0, 1, 2, 3, 4}, {{1.0f}, {1.0f}, {1.0f}, {1.0f}, {1.0f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.source << " to " << c.target);
    const auto entries = PageBitmap::areaWeights(c.source, c.target);
    ASSERT_EQ(entries.size(), c.firsts.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].first, c.firsts[i]);
      ASSERT_EQ(entries[i].weights.size(), c.weights[i].size());
      for (std::size_t k = 0; k < c.weights[i].size(); ++k)
        EXPECT_NEAR(entries[i].weights[k], c.weights[i][k], 1e-6);
    }
  }
  // Awkward ratios still cover every target pixel whole.
  for (const auto& entry : PageBitmap::areaWeights(800, 333))
    EXPECT_NEAR(std::accumulate(entry.weights.begin(), entry.weights.end(), 0.0f), 1.0f, 1e-5);
  EXPECT_TRUE(PageBitmap::areaWeights(0, 3).empty());
}

TEST(PageBitmapTest, AtItsOwnSizeSetBitsAreBlack) {
  // 10 × 2: the first row's leftmost pixel and its tenth, the second row's second pixel.
  const QImage image = page(10, 2, {0x80, 0x40, 0x40, 0x00}).image(10, 2);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.format(), QImage::Format_Mono);
  EXPECT_EQ(greys(image), (std::vector<int>{0,   255, 255, 255, 255, 255, 255, 255, 255, 0,  //
                                            255, 0,   255, 255, 255, 255, 255, 255, 255, 255}));
}

TEST(PageBitmapTest, OtherSizesAverageTheInkOfEachArea) {
  // 4 × 2 into 2 × 1: a 2 × 2 block of ink and one of half ink; then 6 × 2 into 3 × 1 with an
  // empty block.
  const QImage half = page(4, 2, {0xE0, 0xD0}).image(2, 1);
  ASSERT_FALSE(half.isNull());
  EXPECT_EQ(half.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(greys(half), (std::vector<int>{0, 128}));
  EXPECT_EQ(greys(page(6, 2, {0xC0, 0xC0}).image(3, 1)), (std::vector<int>{0, 255, 255}));
  // Enlarging: a single inked pixel fills every target pixel.
  EXPECT_EQ(greys(page(1, 1, {0x80}).image(3, 3)), std::vector<int>(9, 0));
}

TEST(PageBitmapTest, EmptyOrInconsistentPagesMakeNoPicture) {
  const PageBitmap good = page(8, 2, {0xFF, 0x00});
  EXPECT_TRUE(good.image(0, 2).isNull());
  EXPECT_TRUE(good.image(4, -1).isNull());
  EXPECT_TRUE(good.image(1'000'000, 2).isNull());
  EXPECT_TRUE(page(8, 2, {0xFF}).image(8, 2).isNull());  // bits shorter than the rows
  EXPECT_TRUE(page(8, 2, {0xFF}).image(4, 1).isNull());
  EXPECT_TRUE(page(0, 0, {}).image(4, 4).isNull());
}

TEST(PageBitmapTest, DrawingsAreEqualOnlyWhenTheyAreTheSameDrawing) {
  const PageBitmap a = page(8, 1, {0x0F});
  PageBitmap sameId = page(8, 1, {0xF0});
  sameId.id = a.id;
  EXPECT_EQ(a, sameId);
  EXPECT_NE(a, page(8, 1, {0x0F}));
}

}  // namespace
}  // namespace vesk::preparation
