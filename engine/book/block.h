#pragma once

#include "engine/book/run.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vesk::book {

namespace kind {

struct Heading {
    std::uint8_t level = 1;  // 1 is the highest
    friend bool operator==(Heading, Heading) = default;
};
struct Paragraph {
    friend bool operator==(Paragraph, Paragraph) = default;
};
struct VerseLine {
    std::uint8_t stanzaStart = 0;  // 1 on the first line of a stanza
    std::uint8_t indent = 0;       // the line's own indentation level, 0 to 12
    friend bool operator==(VerseLine, VerseLine) = default;
};
struct ListItem {
    std::string marker;  // "•" or the item number followed by "."
    std::uint8_t depth = 1;
    friend bool operator==(const ListItem&, const ListItem&) = default;
};
struct SceneBreak {
    friend bool operator==(SceneBreak, SceneBreak) = default;
};
struct Image {
    std::uint32_t image = 0;
    friend bool operator==(Image, Image) = default;
};
struct Caption {
    friend bool operator==(Caption, Caption) = default;
};
struct TableRow {
    std::uint8_t header = 0;  // 1 when every cell is a header cell
    friend bool operator==(TableRow, TableRow) = default;
};
struct Preformatted {
    friend bool operator==(Preformatted, Preformatted) = default;
};

}  // namespace kind

// What a block is. The variant index is the kind's number and is stable: 0 Heading … 8 Preformatted.
using BlockKind = std::variant<kind::Heading, kind::Paragraph, kind::VerseLine, kind::ListItem,
                               kind::SceneBreak, kind::Image, kind::Caption, kind::TableRow,
                               kind::Preformatted>;

// One paragraph-level unit of text.
struct Block {
    std::vector<Run> runs;
    std::optional<std::string> language;  // nothing: the book's language holds
    BlockKind kind = kind::Paragraph{};
    std::optional<std::uint32_t> note;  // set when the block is part of a note's body
    bool footnote = false;              // set apart from the running text, set only on note pages
    std::uint8_t align = 0;             // 0 not set (justified), 1 left, 2 centred, 3 right
    std::uint8_t indent = 0;            // quotation / definition nesting, saturating at 255
    std::uint8_t listDepth = 0;         // the depth of the list item the block stands in, 0 outside lists
    // The list item a block that is no item opens (a heading, code, a picture, a caption, a row,
    // a line of verse): page flow sets its marker before the block, apart from the block's text,
    // which running heads and contents quote.
    std::optional<kind::ListItem> item;
    friend bool operator==(const Block&, const Block&) = default;
};

// The runs joined: text as written, a line break as one space, an inline picture as U+FFFC.
std::string plainText(const Block& block);

// True when the block sets no scene break, picture or non-blank text, whatever marker it carries.
bool blockSetsNothing(const Block& block);

// True when the block has nothing to set: it sets nothing and carries no list item's marker
// (an item whose only picture is left out keeps its number on a line of its own).
bool blockIsEmpty(const Block& block);

}  // namespace vesk::book
