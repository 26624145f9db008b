#pragma once

#include "engine/book/block.h"
#include "engine/book/contents_entry.h"
#include "engine/book/diagnostics.h"
#include "engine/book/image.h"
#include "engine/book/link_target.h"
#include "engine/book/note.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::book {

enum class SourceFormat : std::uint8_t { Epub = 0, Markdown = 1, Html = 2 };

// One part of the text. A source file becomes one or more documents.
struct Document {
    std::string path;  // the source file's path inside the book; shared when a file was cut
    std::vector<Block> blocks;
    std::optional<std::string> title;  // plain text of the first heading, when not empty
    friend bool operator==(const Document&, const Document&) = default;
};

// What a format reader knows about the book as a whole.
struct Metadata {
    std::string title;
    std::string sortTitle;
    std::vector<std::string> authors;  // in source order
    std::string sortAuthor;            // the first author, surname first
    std::string language;              // BCP 47 tag as written
    std::string identifier;            // first publication identifier of an EPUB package
    friend bool operator==(const Metadata&, const Metadata&) = default;
};

// The book as read: flat, fully resolved, owning everything. Every cross-reference is an
// index into one of its lists. Typesetting and the report only read it.
struct ParsedBook {
    std::string title;  // never empty after reading
    std::string sortTitle;
    std::vector<std::string> authors;
    std::string sortAuthor;
    std::string language;  // "en" when the source names none
    std::string identifier;
    std::vector<Document> documents;  // in reading order, at most 65,535
    std::vector<ContentsEntry> contents;
    std::vector<Note> notes;
    std::vector<LinkTarget> links;  // one per link a run carries
    std::vector<Image> images;      // every image that will be set, each once
    Diagnostics diagnostics;
    std::optional<std::uint32_t> cover;  // index into images
    std::array<std::uint8_t, 32> sourceSha256{};
    SourceFormat format = SourceFormat::Epub;
};

// The first 8 bytes of the source digest as 16 lower-case hexadecimal digits.
std::string bookId(const ParsedBook& book);

// Characters of the running text: scalar values of text runs plus one per other run,
// footnote blocks left out.
std::uint64_t countChars(const ParsedBook& book);

}  // namespace vesk::book
