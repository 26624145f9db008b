#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::book {

// An image that will be set, stored once however often the text refers to it.
// Its size was read from the header; decoding is left to typesetting.
struct Image {
    std::string path;        // resolved path inside the book, the key that makes it unique
    std::string mediaType;   // "image/png", "image/jpeg", "image/gif" or "image/webp"
    std::vector<std::uint8_t> bytes;  // exactly as stored in the book
    std::uint32_t width = 0;          // 1 to 12,000
    std::uint32_t height = 0;         // 1 to 12,000; width × height at most 60,000,000
    friend bool operator==(const Image&, const Image&) = default;
};

}  // namespace vesk::book
