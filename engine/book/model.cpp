/*
 * Reads text, emptiness and size out of parsed blocks, names a book by its digest and gathers
 * diagnostics. The block functions walk the runs and take each as text, a line break or, failing
 * both, a single object. Diagnostics keeps an index beside its list of warnings, which warn brings
 * level with the list before it looks for a repeat.
 */
#include "engine/book/block.h"
#include "engine/book/diagnostics.h"
#include "engine/book/parsed_book.h"
#include "engine/book/unicode.h"

#include "base/hex.h"

#include <algorithm>
#include <limits>

namespace vesk::book {

namespace {

constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";

}  // namespace

std::string plainText(const Block& block) {
    std::string text;
    for (const Run& run : block.runs) {
        if (const auto* t = std::get_if<run::Text>(&run)) {
            text += t->text;
        } else if (std::holds_alternative<run::LineBreak>(run)) {
            text += ' ';
        } else {
            text += kObjectReplacement;
        }
    }
    return text;
}

bool blockSetsNothing(const Block& block) {
    // The kind decides before the runs do: such a block sets something even with no runs at all.
    if (std::holds_alternative<kind::SceneBreak>(block.kind) ||
        std::holds_alternative<kind::Image>(block.kind)) {
        return false;
    }
    for (const Run& run : block.runs) {
        if (std::holds_alternative<run::Image>(run)) return false;
        if (const auto* t = std::get_if<run::Text>(&run); t && !unicode::trim(t->text).empty()) {
            return false;
        }
    }
    return true;
}

// A list item without text is still not empty.
bool blockIsEmpty(const Block& block) {
    return blockSetsNothing(block) && !block.item && !std::holds_alternative<kind::ListItem>(block.kind);
}

void Diagnostics::warn(std::string_view code, std::string message) {
    if (listed_.size() != warnings.size()) {
        // Warnings added to the list directly: take them into the index first.
        listed_.clear();
        for (const Warning& w : warnings) listed_.emplace(w.code, w.message);
    }
    // The index takes a copy of the message, which can then still be moved into the list.
    if (!listed_.emplace(std::string(code), message).second) return;
    warnings.push_back({std::string(code), std::move(message)});
}

// The sum stops at the largest 32-bit value: with room for 1, adding 5 adds 1. A zero creates no
// entry.
void Diagnostics::count(std::string_view name, std::uint32_t n) {
    if (n == 0) return;
    auto [it, added] = normalized.try_emplace(std::string(name), 0);
    const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - it->second;
    it->second += std::min(n, room);
}

std::string bookId(const ParsedBook& book) {
    return vesk::toHex(std::span<const std::uint8_t>(book.sourceSha256.data(), 8));
}

std::uint64_t countChars(const ParsedBook& book) {
    std::uint64_t count = 0;
    for (const Document& document : book.documents) {
        for (const Block& block : document.blocks) {
            if (block.footnote) continue;
            for (const Run& run : block.runs) {
                const auto* t = std::get_if<run::Text>(&run);
                // A break or a picture counts as one, just as plainText gives each one character.
                count += t ? unicode::countScalars(t->text) : 1;
            }
        }
    }
    return count;
}

}  // namespace vesk::book
