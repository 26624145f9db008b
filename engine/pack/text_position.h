#pragma once

#include <cstdint>
#include <string>

namespace vesk::engine {

// One place in the book's text: document (bits 48-63), block (24-47), character offset in
// the block's plain text (0-23). Packed from the most significant end, so comparing two
// positions as unsigned integers orders them in reading order.
using TextPosition = std::uint64_t;

// Blocks and offsets beyond 24 bits keep only their low 24 bits.
constexpr TextPosition makeTextPosition(std::uint16_t document, std::uint32_t block, std::uint32_t offset) {
  return (static_cast<TextPosition>(document) << 48) | (static_cast<TextPosition>(block & 0xFFFFFFu) << 24) |
         static_cast<TextPosition>(offset & 0xFFFFFFu);
}

constexpr std::uint16_t positionDocument(TextPosition p) { return static_cast<std::uint16_t>(p >> 48); }
constexpr std::uint32_t positionBlock(TextPosition p) { return static_cast<std::uint32_t>((p >> 24) & 0xFFFFFFu); }
constexpr std::uint32_t positionOffset(TextPosition p) { return static_cast<std::uint32_t>(p & 0xFFFFFFu); }

// 16 lower-case hexadecimal digits with leading zeros, as the report shows an anchor.
std::string positionHex(TextPosition p);

}  // namespace vesk::engine
