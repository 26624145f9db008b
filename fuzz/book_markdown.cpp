// Arbitrary bytes as a Markdown book, through the reading door (which checks the encoding).
#include "engine/book/read_book.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)vesk::book::readBook(std::span<const std::uint8_t>(data, size), "book.md");
    return 0;
}
