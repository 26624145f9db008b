#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::book::html {

// What one element's style attribute says about the few things the reader honours.
struct InlineStyle {
    std::optional<std::uint8_t> align;  // 1 left, 2 centre, 3 right
    std::optional<bool> italic;
    std::optional<bool> bold;
    bool hidden = false;
    bool smallCaps = false;
};

InlineStyle inlineStyle(std::string_view styleAttribute);

}  // namespace vesk::book::html
