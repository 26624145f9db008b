#pragma once

// Reading UTF-8 text a character at a time where every character of a page passes: ASCII
// inline, anything else as the book's own decoder reads it.

#include <cstddef>
#include <string_view>

#include "engine/book/unicode.h"

namespace vesk::engine {

// The character at byte `at`, moving `at` past it; exactly what book::unicode::next answers.
inline char32_t nextCharacter(std::string_view text, std::size_t& at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) {
    ++at;
    return byte;
  }
  return book::unicode::next(text, at);
}

}  // namespace vesk::engine
