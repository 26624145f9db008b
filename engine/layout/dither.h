#pragma once

// Error diffusion of a grey picture to one bit per pixel.

#include "engine/layout/grey_image.h"
#include "engine/pack/edition.h"

namespace vesk::engine::images {

enum class Dither : std::uint8_t { Atkinson, FloydSteinberg };

// The picture in packed rows, set bit = black, role 0.
engine::EditionImage dither(const GreyImage& image, Dither method);

}  // namespace vesk::engine::images
