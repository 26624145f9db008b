// Arbitrary bytes as an EPUB: the whole reading, and the cover lookup on the same bytes.
#include "engine/book/read_book.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Start every input as a ZIP so the archive reader, not format recognition, sees it.
    static constexpr std::uint8_t kZip[4] = {0x50, 0x4B, 0x03, 0x04};
    if (size < 4 || !std::equal(kZip, kZip + 4, data)) return 0;
    vesk::book::Limits limits;
    limits.maxEntry = 4 << 20;  // keep each run small; the limits themselves are what is tested
    limits.maxTotal = 16 << 20;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)vesk::book::readBook(bytes, "book.epub", limits);
    (void)vesk::book::readCover(bytes);
    return 0;
}
