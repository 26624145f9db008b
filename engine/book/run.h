#pragma once

#include "engine/book/style.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vesk::book {

namespace run {

// A stretch of text in one style. `language` is nothing when the block's language holds;
// `link` indexes the links of the document (before assembly) or of the book (after).
struct Text {
    std::string text;
    std::optional<std::string> language;
    std::optional<std::uint32_t> link;
    Style style;
    friend bool operator==(const Text&, const Text&) = default;
};

// A forced line break.
struct LineBreak {
    friend bool operator==(LineBreak, LineBreak) = default;
};

// A picture inside the line; indexes the images of the document or of the book.
struct Image {
    std::uint32_t image = 0;
    friend bool operator==(Image, Image) = default;
};

}  // namespace run

// A block's inline content is a list of runs; the variant index is the run's kind.
using Run = std::variant<run::Text, run::LineBreak, run::Image>;

}  // namespace vesk::book
