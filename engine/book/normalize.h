#pragma once

#include "engine/book/diagnostics.h"
#include "engine/book/run.h"

#include <string>
#include <string_view>
#include <vector>

namespace vesk::book::text {

// Cleans a finished block's runs in place: collapses white space, drops line breaks at the
// ends, composes to NFC, sets dashes, ellipses, curly quotes and no-break spaces, and counts
// the typographic changes in `diagnostics`. Code (monospaced runs, every run of a preformatted
// block) keeps its characters as written: "--coverage" stays what the reader types.
void normalizeBlock(std::vector<Run>& runs, Diagnostics& diagnostics, bool preformatted = false);

// Every stretch of collapsible white space as one space, none at either end.
std::string collapseWhitespace(std::string_view text);

}  // namespace vesk::book::text
