#include "engine/layout/word_hyphenation.h"

namespace vesk::engine::typeset {

// Until the pattern sets are built in, no language hyphenates.
bool hasHyphenator(std::string_view) { return false; }
std::vector<std::size_t> hyphenationOffsets(std::string_view, std::u32string_view) { return {}; }
bool hasIastLetters(std::u32string_view) { return false; }

}  // namespace vesk::engine::typeset
