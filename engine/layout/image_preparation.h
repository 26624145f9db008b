#pragma once

// A book picture made ready for the reader's 1-bit screen: decoded, fitted, resampled,
// stretched and dithered, for the text or for the three cover uses.

#include <cstdint>
#include <optional>
#include <span>

#include "engine/layout/dither.h"
#include "engine/layout/grey_image.h"
#include "engine/layout/image_decoder.h"
#include "engine/pack/edition.h"

namespace vesk::engine::images {

// A box-sized grey canvas with the placed picture's rectangle; white outside it.
struct Canvas {
  GreyImage image;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// Each operation gives nothing when the bytes can't be decoded; problem, when given,
// says why.
std::optional<engine::EditionImage> textImage(std::span<const std::uint8_t> bytes, std::uint32_t boxWidth,
                                              std::uint32_t boxHeight, Dither method,
                                              DecodeProblem* problem = nullptr);
std::optional<Canvas> fitOnCanvas(std::span<const std::uint8_t> bytes, std::uint32_t boxWidth, std::uint32_t boxHeight);
std::optional<engine::EditionImage> fitDithered(std::span<const std::uint8_t> bytes, std::uint32_t boxWidth,
                                                std::uint32_t boxHeight, Dither method);
// The whole screen: the cover fitted inside it, the bars beside it filled.
std::optional<engine::EditionImage> coverPage(std::span<const std::uint8_t> bytes, std::uint32_t screenWidth,
                                              std::uint32_t screenHeight, Dither method);

// The same from a picture decoded once for several uses.
std::optional<engine::EditionImage> textImage(const Decoded& decoded, std::uint32_t boxWidth, std::uint32_t boxHeight,
                                              Dither method, DecodeProblem* problem = nullptr);
std::optional<Canvas> fitOnCanvas(const Decoded& decoded, std::uint32_t boxWidth, std::uint32_t boxHeight);
std::optional<engine::EditionImage> fitDithered(const Decoded& decoded, std::uint32_t boxWidth, std::uint32_t boxHeight,
                                                Dither method);
std::optional<engine::EditionImage> coverPage(const Decoded& decoded, std::uint32_t screenWidth,
                                              std::uint32_t screenHeight, Dither method);

}  // namespace vesk::engine::images
