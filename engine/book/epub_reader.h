#pragma once

#include "engine/book/assemble.h"
#include "engine/book/limits.h"
#include "engine/book/parsed_book.h"
#include "engine/book/read_book.h"
#include "engine/book/refusal.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vesk::book::epub {

// Reads an EPUB 2 or 3 book: package metadata, style sheets, spine documents, contents
// and cover. Refuses DRM-protected, fixed-layout and broken books.
Read<ParsedBook> readEpub(std::span<const std::uint8_t> bytes, const Limits& limits);

// The cover picture alone, without reading the text.
std::optional<Cover> findCover(std::span<const std::uint8_t> bytes, const Limits& limits);

// The entries of an EPUB 3 navigation document's table of contents.
std::vector<NavEntry> readNav(std::string_view text);
// The entries of an EPUB 2 NCX; none when it does not parse.
std::vector<NavEntry> readNcx(std::string_view text);

}  // namespace vesk::book::epub
