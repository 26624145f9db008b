#pragma once

// Error diffusion of a grey picture to one bit per pixel.

#include "engine/api/engine_options.h"
#include "engine/layout/grey_image.h"
#include "engine/pack/edition.h"

namespace vesk::engine::images {

// The picture in packed rows, set bit = black, role 0, diffused as the appearance asks.
engine::EditionImage dither(const GreyImage& image, Dither method);

}  // namespace vesk::engine::images
