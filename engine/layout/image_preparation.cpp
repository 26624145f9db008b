#include "engine/layout/image_preparation.h"

#include <algorithm>

#include "engine/layout/cover_band.h"
#include "engine/layout/image_scaling.h"

namespace vesk::engine::images {

namespace {

std::optional<GreyImage> fit(const Decoded& decoded, Size box, bool forText, DecodeProblem* problem) {
  if (problem != nullptr) *problem = decoded.problem;
  if (!decoded.image) return std::nullopt;
  const GreyImage& picture = *decoded.image;
  const Size size = forText ? fitTextImage({picture.width, picture.height}, box)
                            : fitInside({picture.width, picture.height}, box);
  GreyImage fitted = resize(picture, size.width, size.height);
  stretchLevels(fitted);
  return fitted;
}

}  // namespace

std::optional<engine::EditionImage> textImage(std::span<const std::uint8_t> bytes, std::uint32_t boxWidth,
                                              std::uint32_t boxHeight, Dither method, DecodeProblem* problem) {
  return textImage(decodeGrey(bytes), boxWidth, boxHeight, method, problem);
}

std::optional<Canvas> fitOnCanvas(std::span<const std::uint8_t> bytes, std::uint32_t boxWidth, std::uint32_t boxHeight) {
  return fitOnCanvas(decodeGrey(bytes), boxWidth, boxHeight);
}

std::optional<engine::EditionImage> fitDithered(std::span<const std::uint8_t> bytes, std::uint32_t boxWidth,
                                                std::uint32_t boxHeight, Dither method) {
  return fitDithered(decodeGrey(bytes), boxWidth, boxHeight, method);
}

std::optional<engine::EditionImage> coverPage(std::span<const std::uint8_t> bytes, std::uint32_t screenWidth,
                                              std::uint32_t screenHeight, Dither method) {
  return coverPage(decodeGrey(bytes), screenWidth, screenHeight, method);
}

std::optional<engine::EditionImage> textImage(const Decoded& decoded, std::uint32_t boxWidth, std::uint32_t boxHeight,
                                              Dither method, DecodeProblem* problem) {
  auto fitted = fit(decoded, {boxWidth, boxHeight}, true, problem);
  if (!fitted) return std::nullopt;
  return dither(*fitted, method);
}

std::optional<Canvas> fitOnCanvas(const Decoded& decoded, std::uint32_t boxWidth, std::uint32_t boxHeight) {
  auto fitted = fit(decoded, {boxWidth, boxHeight}, false, nullptr);
  if (!fitted) return std::nullopt;
  Canvas canvas{GreyImage(boxWidth, boxHeight), (boxWidth - fitted->width) / 2, (boxHeight - fitted->height) / 2,
                fitted->width, fitted->height};
  for (std::uint32_t y = 0; y < fitted->height; ++y) {
    std::copy_n(fitted->pixels.begin() + static_cast<std::ptrdiff_t>(y) * fitted->width, fitted->width,
                canvas.image.pixels.begin() + static_cast<std::ptrdiff_t>(y + canvas.y) * boxWidth + canvas.x);
  }
  return canvas;
}

std::optional<engine::EditionImage> fitDithered(const Decoded& decoded, std::uint32_t boxWidth, std::uint32_t boxHeight,
                                                Dither method) {
  auto fitted = fit(decoded, {boxWidth, boxHeight}, false, nullptr);
  if (!fitted) return std::nullopt;
  return dither(*fitted, method);
}

std::optional<engine::EditionImage> coverPage(const Decoded& decoded, std::uint32_t screenWidth,
                                              std::uint32_t screenHeight, Dither method) {
  auto canvas = fitOnCanvas(decoded, screenWidth, screenHeight);
  if (!canvas) return std::nullopt;
  GreyImage& image = canvas->image;
  // Each bar is filled while it lies directly above the picture.
  if (canvas->height < screenHeight) {
    fillBand(image, canvas->y, canvas->height, 1);
    flipVertical(image);
    fillBand(image, screenHeight - canvas->y - canvas->height, canvas->height, 2);
    flipVertical(image);
  }
  if (canvas->width < screenWidth) {
    image = transpose(image);
    fillBand(image, canvas->x, canvas->width, 3);
    flipVertical(image);
    fillBand(image, screenWidth - canvas->x - canvas->width, canvas->width, 4);
    flipVertical(image);
    image = transpose(image);
  }
  return dither(image, method);
}

}  // namespace vesk::engine::images
