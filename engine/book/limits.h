#pragma once

#include <cstdint>

namespace vesk::book {

// The bounds that keep one reading of a hostile book within time and memory.
struct Limits {
    std::uint64_t maxInput = 268'435'456;      // largest source file read (256 MiB)
    std::uint64_t maxEntries = 20'000;         // most entries of a ZIP archive
    std::uint64_t maxEntry = 67'108'864;       // most uncompressed bytes of one entry (64 MiB)
    std::uint64_t maxTotal = 1'073'741'824;    // most uncompressed bytes of one archive (1 GiB)
    std::uint64_t maxDepth = 256;              // element nesting the HTML reader follows
    std::uint64_t maxImagePixels = 60'000'000; // largest width × height of an image
    std::uint64_t maxBlocks = 400'000;         // most blocks kept for one parsed document
    std::uint32_t maxImageSide = 12'000;       // largest width or height of an image
};

}  // namespace vesk::book
