/*
 * Counts a block's characters first: one that fits is moved straight to the output, while a longer
 * one has its runs dealt in order into a single reused piece that is copied out when full. The
 * pieces share the block's language, note and layout fields; kind and marker change after the
 * first.
 */
#include "engine/book/block_split.h"

#include "engine/book/unicode.h"

namespace vesk::book {

namespace {

// A run that is not text counts as one character, matching what plainText writes for a break or
// picture.
std::uint64_t runChars(const Run& run) {
    const auto* t = std::get_if<run::Text>(&run);
    return t ? unicode::countScalars(t->text) : 1;
}

// Byte length of the first `chars` scalar values of `text`.
std::size_t prefixBytes(std::string_view text, std::uint64_t chars) {
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < chars && pos < text.size(); ++i) unicode::next(text, pos);
    return pos;
}

// The rest of a cut heading or list item goes on as a plain paragraph, so no number is repeated;
// verse keeps its indent but starts no new stanza.
BlockKind continuationOf(const BlockKind& kind) {
    if (std::holds_alternative<kind::Preformatted>(kind)) return kind::Preformatted{};
    if (const auto* verse = std::get_if<kind::VerseLine>(&kind)) return kind::VerseLine{0, verse->indent};
    return kind::Paragraph{};
}

}  // namespace

void appendSplitting(std::vector<Block>& blocks, Block block, std::uint64_t maxBlocks, Diagnostics& diagnostics,
                     std::uint64_t maxChars) {
    std::uint64_t total = 0;
    for (const Run& r : block.runs) total += runChars(r);
    if (total <= maxChars) {
        blocks.push_back(std::move(block));
        return;
    }
    diagnostics.warn("long-paragraph", "A paragraph is longer than vesk can set in one piece: it was cut into several.");
    std::vector<Run> rest = std::move(block.runs);
    Block piece = std::move(block);
    piece.runs.clear();
    std::uint64_t used = 0;
    const auto flush = [&] {
        if (blocks.size() < maxBlocks) blocks.push_back(piece);
        piece.kind = continuationOf(piece.kind);
        piece.item.reset();  // the first piece carries the item's marker
        piece.runs.clear();
        used = 0;
    };
    for (Run& r : rest) {
        auto* t = std::get_if<run::Text>(&r);
        if (t == nullptr) {
            if (used == maxChars) flush();
            piece.runs.push_back(std::move(r));
            ++used;
            continue;
        }
        std::string_view text = t->text;
        while (!text.empty()) {
            // Emptying a full piece here leaves room for at least one character when maxChars is
            // above 0, so each pass takes some text and the loop ends.
            if (used == maxChars) flush();
            const std::size_t bytes = prefixBytes(text, maxChars - used);
            run::Text part = *t;
            part.text = std::string(text.substr(0, bytes));
            used += unicode::countScalars(part.text);
            piece.runs.emplace_back(std::move(part));
            text.remove_prefix(bytes);
        }
    }
    if (!piece.runs.empty()) flush();
}

}  // namespace vesk::book
