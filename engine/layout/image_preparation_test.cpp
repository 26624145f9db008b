#include "engine/layout/image_preparation.h"

#include <gtest/gtest.h>

#include "engine/layout/image_fixtures_for_tests.h"

namespace vesk::engine::images {
namespace {

using fixtures::Picture;

TEST(ImagePreparation, CoverIconSitsCentredOnItsCanvas) {
  const auto bytes = fixtures::encodePng(Picture::filled(300, 100, 0));
  const auto canvas = fitOnCanvas(bytes, 48, 72);
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->image.width, 48u);
  EXPECT_EQ(canvas->image.height, 72u);
  EXPECT_EQ((std::array{canvas->x, canvas->y, canvas->width, canvas->height}), (std::array{0u, 28u, 48u, 16u}));
  EXPECT_EQ(canvas->image.at(10, 27), 255);
  EXPECT_EQ(canvas->image.at(10, 28), 0);
}

TEST(ImagePreparation, EveryUseHasItsSize) {
  const auto bytes = fixtures::encodePng(Picture::filled(100, 100, 0));
  const auto text = textImage(bytes, 400, 600, Dither::Atkinson);
  ASSERT_TRUE(text);
  EXPECT_EQ((std::pair{text->width, text->height}), (std::pair<std::uint16_t, std::uint16_t>{200, 200}));
  const auto thumbnail = fitDithered(bytes, 123, 184, Dither::FloydSteinberg);
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ((std::pair{thumbnail->width, thumbnail->height}), (std::pair<std::uint16_t, std::uint16_t>{123, 123}));

  // A black square cover: the bands above and below continue it, so the page is all black.
  const auto page = coverPage(bytes, 48, 80, Dither::Atkinson);
  ASSERT_TRUE(page);
  EXPECT_EQ((std::pair{page->width, page->height}), (std::pair<std::uint16_t, std::uint16_t>{48, 80}));
  EXPECT_EQ(page->bits, std::vector<std::uint8_t>(6 * 80, 0xFF));
  const auto wide = coverPage(fixtures::encodePng(Picture::filled(10, 100, 0)), 48, 80, Dither::Atkinson);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->bits, std::vector<std::uint8_t>(6 * 80, 0xFF));
}

TEST(ImagePreparation, UndecodableBytesGiveNothing) {
  const std::vector<std::uint8_t> junk{'G', 'I', 'F', '8', '9', 'a', 1};
  DecodeProblem problem = DecodeProblem::None;
  EXPECT_FALSE(textImage(junk, 100, 100, Dither::Atkinson, &problem));
  EXPECT_NE(problem, DecodeProblem::None);
  EXPECT_FALSE(coverPage(junk, 100, 100, Dither::Atkinson));
  EXPECT_FALSE(fitOnCanvas(junk, 48, 72));
  EXPECT_FALSE(fitDithered(junk, 48, 72, Dither::Atkinson));
}

}  // namespace
}  // namespace vesk::engine::images
