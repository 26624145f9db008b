#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vesk {

// CRC-32 as used by ZIP, PNG and the reader protocol: IEEE polynomial, reflected,
// initial and final value all ones. Pass the previous result to continue a running CRC.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous = 0);
std::uint32_t crc32(std::string_view bytes, std::uint32_t previous = 0);

}  // namespace vesk
