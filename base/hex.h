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

// Parses hexadecimal in either case, first digit of each pair high; the empty text is
// empty bytes. Odd length or any other character gives nothing.
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text);

// True when `text` is exactly `digits` lower-case hexadecimal digits.
bool isLowerHex(std::string_view text, std::size_t digits);

}  // namespace vesk
