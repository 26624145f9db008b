#pragma once

// The hyphenation patterns as word boxes use them.

#include <cstddef>
#include <string_view>
#include <vector>

namespace vesk::engine::typeset {

bool hasHyphenator(std::string_view language);
// Characters before each break inside the word.
std::vector<std::size_t> hyphenationOffsets(std::string_view language, std::u32string_view word);
// Romanised-Sanskrit letters, with which a word is kept whole.
bool hasIastLetters(std::u32string_view word);

}  // namespace vesk::engine::typeset
