/*
 * Reduces a style sheet to the class sets that emphasise or align. readStylesheet strips the
 * comments, finds the outermost blocks by counting braces and hands each selector list with its
 * block to readRule. That reads the declarations first, then records their outcome under every
 * selector classSet accepts. Rules keep the order of the sheet and mergeRules appends, so a later
 * rule always stands behind an earlier one.
 */
#include "engine/book/style_rules.h"

#include "engine/book/css_values.h"
#include "engine/book/unicode.h"

#include <algorithm>

namespace vesk::book::html {

namespace {

std::string withoutComments(std::string_view sheet) {
    std::string out;
    out.reserve(sheet.size());
    std::size_t pos = 0;
    while (pos < sheet.size()) {
        const std::size_t open = sheet.find("/*", pos);
        if (open == std::string_view::npos) {
            out.append(sheet.substr(pos));
            break;
        }
        out.append(sheet.substr(pos, open - pos));
        const std::size_t close = sheet.find("*/", open + 2);
        // An unclosed comment swallows the rest of the sheet.
        if (close == std::string_view::npos) break;
        pos = close + 2;
    }
    return out;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "p.note" and ".a.b" give class sets; any other selector form gives nothing.
std::optional<ClassSet> classSet(std::string_view piece) {
    const std::size_t dot = piece.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    // The part before the first dot may be empty or a tag name. The tag is checked but not kept,
    // so "p.note" and ".note" give the same set.
    if (!std::all_of(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(dot), isAlnum)) return std::nullopt;
    ClassSet set;
    std::size_t start = dot + 1;
    while (true) {
        std::size_t end = piece.find('.', start);
        if (end == std::string_view::npos) end = piece.size();
        const std::string_view name = piece.substr(start, end - start);
        if (!std::all_of(name.begin(), name.end(), isNameChar)) return std::nullopt;
        set.push_back(unicode::asciiLower(name));
        if (end == piece.size()) break;
        start = end + 1;
    }
    return set;
}

void readRule(std::string_view selector, std::string_view block, StyleRules& rules) {
    bool emphasis = false;
    std::uint8_t align = 0;
    // Sheets drop "!important" only as written in lower case, before lower-casing the value.
    std::size_t start = 0;
    // The last piece sets start to block.size() + 1, which ends the loop; a final declaration
    // therefore needs no semicolon.
    while (start <= block.size()) {
        std::size_t end = block.find(';', start);
        if (end == std::string_view::npos) end = block.size();
        const std::string_view piece = block.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string property = unicode::asciiLower(unicode::trim(piece.substr(0, colon)));
        std::string_view raw = unicode::trim(piece.substr(colon + 1));
        while (raw.ends_with("!important")) raw = unicode::trim(raw.substr(0, raw.size() - 10));
        const std::string value = unicode::asciiLower(raw);
        if ((property == "color" && css::isColoured(value)) ||
            (property == "font-weight" && css::isBoldWeight(value))) {
            emphasis = true;
        }
        if (property == "text-align") {
            // Values such as "justify" leave align as it was; among these three the last one in
            // the block wins.
            if (value == "left") align = 1;
            if (value == "center") align = 2;
            if (value == "right") align = 3;
        }
    }
    // A block without either fact is dropped before its selectors are read.
    if (!emphasis && align == 0) return;
    std::size_t pos = 0;
    while (pos <= selector.size()) {
        std::size_t end = selector.find(',', pos);
        if (end == std::string_view::npos) end = selector.size();
        // Each selector of the list stands alone: in "div > .note, .x" the first gives nothing and
        // the second still counts.
        if (auto set = classSet(unicode::trim(selector.substr(pos, end - pos)))) {
            // Alignment copies the set before emphasis moves it away; a rule with both facts needs
            // this order.
            if (align != 0) rules.alignments.emplace_back(*set, align);
            if (emphasis) rules.emphasis.push_back(std::move(*set));
        }
        pos = end + 1;
    }
}

}  // namespace

StyleRules readStylesheet(std::string_view sheet) {
    // The views below point into this copy, so it has to outlive the loop; the rules own their
    // strings.
    const std::string text = withoutComments(sheet);
    StyleRules rules;
    std::size_t ruleStart = 0;
    std::size_t blockStart = 0;
    std::size_t depth = 0;
    std::string_view selector;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{') {
            // Only an outermost brace starts a rule. In "@media print { .x { ... } }" the selector
            // is "@media print", and the inner rule is skipped along with it.
            if (depth == 0) {
                selector = unicode::trim(std::string_view(text).substr(ruleStart, i - ruleStart));
                blockStart = i + 1;
            }
            ++depth;
        } else if (c == '}' && depth > 0) {
            if (--depth == 0) {
                if (!selector.starts_with('@')) {
                    readRule(selector, std::string_view(text).substr(blockStart, i - blockStart), rules);
                }
                ruleStart = i + 1;
            }
        }
    }
    // A block still open at the end never reached readRule, so ".open { color: red" gives nothing.
    return rules;
}

void mergeRules(StyleRules& into, StyleRules&& from) {
    std::move(from.emphasis.begin(), from.emphasis.end(), std::back_inserter(into.emphasis));
    std::move(from.alignments.begin(), from.alignments.end(), std::back_inserter(into.alignments));
    // Leaves the source truly empty instead of full of moved-from sets.
    from = {};
}

// The comparison is exact and the sets are lower-cased, so `classes` must be lower-cased too.
bool classesMatch(const ClassSet& set, const std::vector<std::string>& classes) {
    return std::all_of(set.begin(), set.end(), [&](const std::string& name) {
        return std::find(classes.begin(), classes.end(), name) != classes.end();
    });
}

bool classesMatch(const std::vector<ClassSet>& sets, const std::vector<std::string>& classes) {
    return std::any_of(sets.begin(), sets.end(), [&](const ClassSet& set) { return classesMatch(set, classes); });
}

}  // namespace vesk::book::html
