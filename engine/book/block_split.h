#pragma once

#include "engine/book/block.h"
#include "engine/book/diagnostics.h"

#include <cstdint>
#include <vector>

namespace vesk::book {

// A text position keeps 24 bits of a character offset inside its block.
constexpr std::uint64_t kMaxBlockChars = 0xFFFFFF;

// Appends the block, cut into consecutive blocks of at most `maxChars` characters of plain
// text when it is longer (with a warning), so that no offset inside it wraps. Pieces past
// `maxBlocks` are dropped like any block past the limit.
void appendSplitting(std::vector<Block>& blocks, Block block, std::uint64_t maxBlocks, Diagnostics& diagnostics,
                     std::uint64_t maxChars = kMaxBlockChars);

}  // namespace vesk::book
