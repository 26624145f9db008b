#pragma once

#include "engine/book/block.h"

#include <vector>

namespace vesk::book {

// Where assembly left a block that carries a list item's marker with nothing to set (its
// picture could not be set), the marker goes to the next block of the same item that sets
// something, before it as the reader would have given it; an item with nothing else keeps the
// marker on a block of its own, a list item with no text, which sets the number alone.
void handOnMarkers(std::vector<Block>& blocks);

// Whether `block`, after `carrier`, stands in the item whose marker `carrier` holds: in the same
// note, at the item's depth or deeper, opening no other item of that depth or shallower, and no
// scene break.
bool standsInItemOf(const Block& carrier, const kind::ListItem& marker, const Block& block);

// Gives `block` the marker of the item it opens: a paragraph becomes the item, an inner item's
// marker follows it, anything else carries it.
void giveItemMarker(Block& block, const kind::ListItem& marker);

}  // namespace vesk::book
