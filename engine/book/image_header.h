#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vesk::book {

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// "image/png", "image/jpeg", "image/gif" or "image/webp" when the leading bytes say so.
std::optional<std::string_view> sniffImageType(std::span<const std::uint8_t> bytes);

// The picture's size from its header alone, for the four formats the engine decodes;
// nothing for a damaged header or any other format.
std::optional<ImageSize> readImageSize(std::span<const std::uint8_t> bytes);

}  // namespace vesk::book
