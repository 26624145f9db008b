#pragma once

#include <cstdint>

namespace vesk {

// Decodes the code point at cursor and moves past it. Gives 0 at or past the end or at a zero
// byte (not consumed). Malformed input gives U+FFFD: a sequence cut by the end moves to the
// end, a bad continuation byte is left for the next call, any other bad lead moves one byte.
// Overlong forms and surrogates pass: the reader draws what the writer stored.
inline std::uint32_t utf8Next(const std::uint8_t*& cursor, const std::uint8_t* end) {
  if (cursor >= end || *cursor == 0) return 0;
  const std::uint8_t lead = *cursor;
  if (lead < 0x80) {
    ++cursor;
    return lead;
  }
  std::uint32_t need;
  std::uint32_t cp;
  if ((lead & 0xE0) == 0xC0) {
    need = 2;
    cp = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    need = 3;
    cp = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    need = 4;
    cp = lead & 0x07u;
  } else {
    ++cursor;
    return 0xFFFD;
  }
  if (static_cast<std::uint64_t>(end - cursor) < need) {
    cursor = end;
    return 0xFFFD;
  }
  for (std::uint32_t i = 1; i < need; ++i) {
    if ((cursor[i] & 0xC0) != 0x80) {
      cursor += i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cursor[i] & 0x3Fu);
  }
  cursor += need;
  return cp;
}

}  // namespace vesk
