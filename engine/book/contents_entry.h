#pragma once

#include "engine/book/position.h"

#include <cstdint>
#include <string>

namespace vesk::book {

// One line of the table of contents.
struct ContentsEntry {
    std::string title;
    Position position;
    std::uint8_t depth = 0;  // 0 for the top level
    friend bool operator==(const ContentsEntry&, const ContentsEntry&) = default;
};

}  // namespace vesk::book
