#include "engine/layout/image_scaling.h"

#include <gtest/gtest.h>

namespace vesk::engine::images {
namespace {

TEST(ImageScaling, FitRules) {
  struct Case {
    const char* name;
    bool text;
    Size picture, box, expected;
  };
  const Case cases[] = {
      {"text: grows by at most two", true, {100, 100}, {400, 600}, {200, 200}},
      {"text: a quarter-size picture does not grow", true, {90, 90}, {400, 600}, {90, 90}},
      {"text: a wide picture shrinks to the width", true, {1000, 500}, {400, 600}, {400, 200}},
      {"text: a tall picture shrinks to the height", true, {100, 3000}, {400, 600}, {20, 600}},
      {"text: a hairline keeps one pixel", true, {10000, 1}, {400, 600}, {400, 1}},
      {"inside: the cover icon", false, {300, 100}, {48, 72}, {48, 16}},
      {"inside: grows to the box", false, {10, 20}, {48, 72}, {36, 72}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text ? fitTextImage(c.picture, c.box) : fitInside(c.picture, c.box), c.expected) << c.name;
  }
}

TEST(ImageScaling, ResampleLineByAreas) {
  using Line = std::vector<std::uint32_t>;
  struct Case {
    Line values;
    std::uint32_t length;
    Line expected;
  };
  const Case cases[] = {
      {{10, 20, 30}, 3, {10, 20, 30}},
      {{0, 100, 200, 100}, 2, {50, 150}},
      {{0, 90}, 4, {0, 0, 90, 90}},
      {{0, 255, 0}, 2, {85, 85}},  // the middle value is split between both
      {{7, 9}, 0, {8}},
  };
  for (const Case& c : cases) EXPECT_EQ(resampleLine(c.values, c.length), c.expected);
}

TEST(ImageScaling, ResizeAveragesBothWays) {
  GreyImage image(2, 2);
  image.pixels = {0, 100, 200, 100};
  const GreyImage small = resize(image, 1, 1);
  EXPECT_EQ(small.pixels, std::vector<std::uint8_t>{100});
  EXPECT_EQ(resize(image, 2, 2).pixels, image.pixels);

  // Three across to two: thirds of (0, 90) and (90, 255) weighted 2 : 1 and 1 : 2; then each
  // row grows to three.
  GreyImage row(3, 1);
  row.pixels = {0, 90, 255};
  EXPECT_EQ(resize(row, 2, 3).pixels, (std::vector<std::uint8_t>{30, 200, 30, 200, 30, 200}));
  GreyImage column(1, 3);
  column.pixels = {0, 90, 255};
  EXPECT_EQ(resize(column, 1, 2).pixels, (std::vector<std::uint8_t>{30, 200}));
}

TEST(ImageScaling, StretchLevels) {
  auto ramp = [](int low, int high) {
    GreyImage image(static_cast<std::uint32_t>(high - low + 1), 1);
    for (int v = low; v <= high; ++v) image.pixels[static_cast<std::size_t>(v - low)] = static_cast<std::uint8_t>(v);
    return image;
  };
  GreyImage full(100, 1);  // black and white beyond the one-per-cent points
  for (std::size_t i = 0; i < 100; ++i) full.pixels[i] = i < 10 ? 0 : i >= 90 ? 255 : static_cast<std::uint8_t>(i);
  const auto before = full.pixels;
  stretchLevels(full);
  EXPECT_EQ(full.pixels, before);

  GreyImage narrow = ramp(100, 130);  // a span of 30 keeps its levels
  stretchLevels(narrow);
  EXPECT_EQ(narrow.pixels, ramp(100, 130).pixels);

  GreyImage middle = ramp(50, 200);
  stretchLevels(middle);
  // With 151 pixels one per cent is 1: the extremes sit one level inside.
  EXPECT_EQ(middle.pixels.front(), 0);
  EXPECT_EQ(middle.pixels[76], (126 - 51) * 255 / 148);
  EXPECT_EQ(middle.pixels.back(), 255);
}

}  // namespace
}  // namespace vesk::engine::images
