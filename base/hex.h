#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// Lower-case hexadecimal, two digits a byte.
std::string toHex(std::span<const std::uint8_t> bytes);

// Parses lower-case hexadecimal of exactly `expectedBytes` bytes (any length when 0).
// Anything else (upper case, odd length, other characters) is refused, never truncated.
std::optional<std::vector<std::uint8_t>> fromLowerHex(std::string_view text, std::size_t expectedBytes = 0);

// True when `text` is exactly `digits` lower-case hexadecimal digits.
bool isLowerHex(std::string_view text, std::size_t digits);

}  // namespace vesk
