#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::book::html {

using ClassSet = std::vector<std::string>;  // class names, lower-cased in ASCII

// The two facts kept from a book's style sheets: which classes emphasise (set in bold) and
// which classes align a paragraph.
struct StyleRules {
    std::vector<ClassSet> emphasis;
    std::vector<std::pair<ClassSet, std::uint8_t>> alignments;  // 1 left, 2 centre, 3 right
    friend bool operator==(const StyleRules&, const StyleRules&) = default;
};

// Reads one style sheet. Never fails: what it can't make sense of gives nothing.
StyleRules readStylesheet(std::string_view sheet);

// Appends the rules of `from` after those of `into`.
void mergeRules(StyleRules& into, StyleRules&& from);

// True when some set has every one of its names among `classes`.
bool classesMatch(const std::vector<ClassSet>& sets, const std::vector<std::string>& classes);
bool classesMatch(const ClassSet& set, const std::vector<std::string>& classes);

}  // namespace vesk::book::html
