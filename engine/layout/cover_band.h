#pragma once

// Fills the bar beside a cover that does not have the screen's proportions with a blurred
// continuation of the picture's edge, overlaid with texture copied from that edge.

#include <cstdint>

#include "engine/layout/grey_image.h"

namespace vesk::engine::images {

// Rewrites canvas rows 0 to band - 1 from the picture that starts at row band and has
// pictureRows rows. The band number (1 to 4) only seeds the texture choice.
void fillBand(GreyImage& canvas, std::uint32_t band, std::uint32_t pictureRows, std::uint8_t bandNumber);

}  // namespace vesk::engine::images
