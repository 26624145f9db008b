#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vesk::engine {

// PackBits: runs of 3 to 128 equal bytes as (257 - length, byte); everything else as literals
// of up to 128 bytes, (count - 1, bytes…). Runs of two travel inside literals.
std::vector<std::uint8_t> packbits(std::span<const std::uint8_t> input);

}  // namespace vesk::engine
