#pragma once

#include <cstdint>

namespace vesk::book {

// Inline style bits of a text run; typesetting picks the face and position from them.
struct Style {
    static constexpr std::uint8_t Italic = 1;
    static constexpr std::uint8_t Bold = 2;
    static constexpr std::uint8_t SmallCaps = 4;
    static constexpr std::uint8_t Superscript = 8;
    static constexpr std::uint8_t Subscript = 16;
    static constexpr std::uint8_t Monospaced = 32;

    std::uint8_t bits = 0;

    bool has(std::uint8_t bit) const { return (bits & bit) != 0; }
    void set(std::uint8_t bit, bool on) { bits = on ? (bits | bit) : (bits & ~bit); }
    friend bool operator==(Style, Style) = default;
};

}  // namespace vesk::book
