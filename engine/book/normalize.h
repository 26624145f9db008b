#pragma once

#include "engine/book/diagnostics.h"
#include "engine/book/run.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::book::text {

// A tab reaches the next multiple of this many columns, as text files and browsers set it.
inline constexpr std::size_t kTabStop = 8;

// Cleans a finished block's runs in place: collapses white space, drops line breaks at the
// ends, composes to NFC, sets dashes, ellipses, curly quotes and no-break spaces, and counts
// the typographic changes in `diagnostics`. Code (monospaced runs, every run of a preformatted
// block) keeps its characters as written: "--coverage" stays what the reader types. A
// preformatted block keeps its spaces too, each one a space, and a tab becomes the spaces to
// its line's next tab stop: the gaps its author left stay gaps. Elsewhere the no-break and
// fixed-width spaces that open a line before its text are its indent, kept as no-break and
// fixed-width spaces, on every line after a forced break and on a first line of verse (`verse`)
// or of a block its breaks set as lines; a first line of prose has the paragraph's own indent
// and loses them.
void normalizeBlock(std::vector<Run>& runs, Diagnostics& diagnostics, bool preformatted = false, bool verse = false);

// Every stretch of collapsible white space as one space, none at either end.
std::string collapseWhitespace(std::string_view text);

}  // namespace vesk::book::text
