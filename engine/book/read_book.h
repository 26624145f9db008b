#pragma once

#include "engine/book/limits.h"
#include "engine/book/parsed_book.h"
#include "engine/book/refusal.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::book {

// Reads one source file (EPUB, HTML or XHTML, Markdown) into a book, or refuses it with a
// code and a sentence for the person. The file name only steers format recognition.
Read<ParsedBook> readBook(std::span<const std::uint8_t> bytes, std::string_view fileName,
                          const Limits& limits = Limits{});

struct Cover {
    std::vector<std::uint8_t> bytes;
    std::string mediaType;
};

// The cover picture of an EPUB as stored, without reading its text; nothing for any other
// input, or for a damaged or DRM-protected book.
std::optional<Cover> readCover(std::span<const std::uint8_t> bytes);

}  // namespace vesk::book
