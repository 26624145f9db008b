#pragma once

#include "engine/book/block.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::book {

// One a element with an href, as written.
struct LinkRef {
    std::string href;
    std::string label;  // the link's own text, collapsed
    bool noteRef = false;
    friend bool operator==(const LinkRef&, const LinkRef&) = default;
};

// A note whose body is blocks [first, end) of its document.
struct NoteRef {
    std::vector<std::string> ids;  // the note element's id and every id inside its body
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    bool footnote = false;  // set apart from the running text
    friend bool operator==(const NoteRef&, const NoteRef&) = default;
};

struct AnchorTarget {
    std::uint32_t block = 0;
    std::optional<std::uint32_t> note;
    friend bool operator==(const AnchorTarget&, const AnchorTarget&) = default;
};

// One source file as the HTML reader makes it. Its image, link and note numbers are local
// to the file until assembly gives them book-wide ones.
struct ParsedDocument {
    std::vector<Block> blocks;
    std::vector<std::string> noteRefs;  // ids of the a elements recognised as note references
    std::vector<LinkRef> links;
    std::vector<NoteRef> notes;
    std::vector<std::string> images;  // sources as written, each once, in order of first use
    std::vector<std::pair<std::string, std::string>> meta;  // (name lower-cased, content)
    std::optional<std::string> firstHeading;
    std::optional<std::string> language;
    std::optional<std::string> title;
    std::map<std::string, AnchorTarget> anchors;  // the first occurrence of an id wins
};

}  // namespace vesk::book
