#pragma once

#include "engine/book/position.h"

#include <cstdint>
#include <string>

namespace vesk::book {

// A note of the book; its body is blocks [bodyFirst, bodyEnd) of document bodyDocument.
struct Note {
    std::string label;  // the text of the first link to it, or its 1-based number
    Position anchor;    // the first block of the body, offset 0
    std::uint16_t bodyDocument = 0;
    std::uint32_t bodyFirst = 0;
    std::uint32_t bodyEnd = 0;  // never less than bodyFirst
    friend bool operator==(const Note&, const Note&) = default;
};

}  // namespace vesk::book
