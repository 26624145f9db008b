#pragma once

#include <cstdint>

namespace vesk::book {

// A place in the book. Reading makes positions with offset 0; typesetting makes others.
// The block may equal the document's block count where a document or note body is empty.
struct Position {
    std::uint32_t block = 0;
    std::uint32_t offset = 0;  // in characters of the block's plain text
    std::uint16_t document = 0;
    friend bool operator==(Position, Position) = default;
};

}  // namespace vesk::book
