#pragma once

#include "engine/book/position.h"

#include <cstdint>
#include <string>
#include <variant>

namespace vesk::book {

namespace link {

struct Internal {
    Position position;
    friend bool operator==(Internal, Internal) = default;
};
struct Note {
    std::uint32_t note = 0;  // index into ParsedBook::notes
    friend bool operator==(Note, Note) = default;
};
struct External {
    std::string url;  // kept as written
    friend bool operator==(const External&, const External&) = default;
};
struct Broken {
    std::string href;  // kept as written; its text is set as plain text
    friend bool operator==(const Broken&, const Broken&) = default;
};

}  // namespace link

// What one link leads to; the variant index is the target's kind (0 Internal … 3 Broken).
using LinkTarget = std::variant<link::Internal, link::Note, link::External, link::Broken>;

}  // namespace vesk::book
