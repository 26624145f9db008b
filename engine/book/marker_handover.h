#pragma once

#include "engine/book/block.h"

#include <vector>

namespace vesk::book {

// Where assembly left a block that carries a list item's marker with nothing to set (its
// picture could not be set), the marker goes to the next block of the same item that sets
// something, before it as the reader would have given it; an item with nothing else keeps the
// marker on a block of its own, a list item with no text, which sets the number alone.
void handOnMarkers(std::vector<Block>& blocks);

}  // namespace vesk::book
