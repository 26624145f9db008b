#pragma once

#include "engine/book/diagnostics.h"
#include "engine/book/limits.h"
#include "engine/book/parsed_book.h"
#include "engine/book/parsed_document.h"
#include "engine/book/refusal.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::book {

// One source file handed to assembly: its parsed blocks and the block ranges that each
// become one document.
struct SourceDocument {
    std::string path;
    ParsedDocument parsed;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parts;
};

// One entry of a navigation document or NCX.
struct NavEntry {
    std::string title;
    std::uint8_t depth = 0;
    std::string href;  // as written, relative to the contents source
    friend bool operator==(const NavEntry&, const NavEntry&) = default;
};

struct ContentsSource {
    std::string path;
    std::vector<NavEntry> entries;
};

// A file of the book: its bytes and the media type the book declares for it (may be empty).
struct Resource {
    std::vector<std::uint8_t> bytes;
    std::string mediaType;
    // The file is there but compressed with a method vesk doesn't read: it has no bytes.
    bool unsupportedCompression = false;
};
using ResourceLoader = std::function<std::optional<Resource>(const std::string& path)>;

namespace assemble {

// Joins the per-file results into one book with book-wide numbering, resolved links,
// checked images and contents. Refuses only a book of more than 65,535 documents.
Read<ParsedBook> assembleBook(std::vector<SourceDocument> sources, std::vector<ContentsSource> contents,
                              Metadata metadata, SourceFormat format, Diagnostics diagnostics,
                              const ResourceLoader& loader, const Limits& limits);

// Where a book that is one file is cut into documents: at every heading of the highest
// level that occurs at least twice.
std::vector<std::pair<std::uint32_t, std::uint32_t>> splitChapters(const ParsedDocument& parsed);

struct AnchorEntry {
    Position position;
    std::optional<std::uint32_t> note;
};
using DocumentMap = std::map<std::string, std::uint16_t>;
using AnchorMap = std::map<std::pair<std::string, std::string>, AnchorEntry>;

LinkTarget resolveLink(const DocumentMap& documents, const AnchorMap& anchors, const std::string& base,
                       std::string_view href);

// Loads, checks and appends one image; nothing placed (with a warning) when it can't be set.
std::optional<std::uint32_t> resolveImage(const std::string& path, const ResourceLoader& loader, const Limits& limits,
                                          Diagnostics& diagnostics, std::vector<Image>& images);

// An href resolved against the folder of `base`, percent escapes decoded; never starts with "/".
std::string resolvePath(std::string_view base, std::string_view href);
std::string percentDecode(std::string_view text);
bool isExternal(std::string_view href);

}  // namespace assemble

}  // namespace vesk::book
