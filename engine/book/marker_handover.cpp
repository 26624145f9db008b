#include "engine/book/marker_handover.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::book {

namespace {

constexpr std::string_view kMarkerJoint = "\xC2\xA0";  // between the markers of a chain

std::optional<kind::ListItem> carriedMarker(const Block& block) {
    if (const auto* item = std::get_if<kind::ListItem>(&block.kind)) return *item;
    return block.item;
}

// The marker of an outer item before an inner item's, as the reader chains them.
void chainMarkerBefore(const kind::ListItem& outer, kind::ListItem& inner) {
    inner.marker = outer.marker + std::string(kMarkerJoint) + inner.marker;
}

// The depth of the outermost item a marker opens: a chain carries the depth of its innermost.
int outermostDepth(const kind::ListItem& marker) {
    int joints = 0;
    for (std::size_t at = marker.marker.find(kMarkerJoint); at != std::string::npos;
         at = marker.marker.find(kMarkerJoint, at + kMarkerJoint.size())) {
        ++joints;
    }
    return marker.depth - joints;
}

void dropCarriedMarker(Block& block) {
    if (std::holds_alternative<kind::ListItem>(block.kind)) block.kind = kind::Paragraph{};
    block.item.reset();
}

}  // namespace

bool standsInItemOf(const Block& carrier, const kind::ListItem& marker, const Block& block) {
    if (block.note != carrier.note || block.footnote != carrier.footnote) return false;
    // A scene break is drawn as the book's own mark, never led by an item's marker.
    if (std::holds_alternative<kind::SceneBreak>(block.kind)) return false;
    if (block.listDepth < marker.depth) return false;
    const auto own = carriedMarker(block);
    return !own || outermostDepth(*own) > marker.depth;
}

void giveItemMarker(Block& block, const kind::ListItem& marker) {
    if (std::holds_alternative<kind::Paragraph>(block.kind)) {
        block.kind = marker;
    } else if (auto* inner = std::get_if<kind::ListItem>(&block.kind)) {
        chainMarkerBefore(marker, *inner);
    } else if (block.item) {
        chainMarkerBefore(marker, *block.item);
    } else {
        block.item = marker;
    }
}

namespace {

// Hands the markers on among the blocks set in one flow: the running text, or the footnotes,
// which stand on pages of their own.
void handOnMarkersAmong(std::vector<Block>& blocks, bool footnotes) {
    // The marker being handed on, and the block that carried it and sets nothing (npos: none).
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t from = none;
    kind::ListItem handed;
    // A marker nothing of its item takes stays where it was, on a list item of its own.
    const auto keepAlone = [&] {
        if (from == none) return;
        Block& carrier = blocks[from];
        carrier.item.reset();
        carrier.kind = std::move(handed);
        from = none;
    };
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        Block& block = blocks[i];
        if (block.footnote != footnotes) continue;
        if (blockSetsNothing(block)) {
            std::optional<kind::ListItem> marker = carriedMarker(block);
            if (!marker) continue;
            const bool inner = from != none && standsInItemOf(blocks[from], handed, block);
            dropCarriedMarker(block);
            if (inner) {
                // An item that opens with an inner item whose picture is left out too: a chain.
                chainMarkerBefore(handed, *marker);
            } else {
                keepAlone();
            }
            from = i;
            handed = std::move(*marker);
            continue;
        }
        if (from == none) continue;
        if (standsInItemOf(blocks[from], handed, block)) {
            giveItemMarker(block, handed);
            from = none;
        } else {
            keepAlone();
        }
    }
    keepAlone();
}

}  // namespace

void handOnMarkers(std::vector<Block>& blocks) {
    handOnMarkersAmong(blocks, false);
    handOnMarkersAmong(blocks, true);
}

}  // namespace vesk::book
