#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::engine {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// Unicode White_Space.
bool isWhiteSpace(char32_t c);

// `text` without Unicode white space at either end. Trimming stops at bytes that are not UTF-8.
std::string_view trimWhiteSpace(std::string_view text);

// Number of characters (scalar values) in valid UTF-8: every byte that is not a continuation byte.
std::size_t countCharacters(std::string_view text);

}  // namespace vesk::engine
