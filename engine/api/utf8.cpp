/*
 * Checks, trims and counts UTF-8 text on top of one strict decoder. Validation and the front trim
 * walk forward with decodeAt; the back trim uses decodeBefore, which finds a lead byte and hands
 * it to the same decoder, so both ends follow the same rules. Counting doesn't decode and relies
 * on text already known to be valid.
 */
#include "engine/api/utf8.h"

#include <cstddef>

namespace vesk::engine {

namespace {

struct Decoded {
  char32_t c;
  std::size_t length;
};

// The character at `i`, or nothing when the bytes there are not UTF-8.
std::optional<Decoded> decodeAt(std::string_view s, std::size_t i) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t length;
  char32_t c;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // Callers pass an `i` inside the text, so the subtraction can't wrap.
  if (s.size() - i < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // `min` refuses overlong forms: C0 80 decodes to 0, below 0x80.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return Decoded{c, length};
}

// The character that ends just before `end`, or nothing when that is not UTF-8.
std::optional<Decoded> decodeBefore(std::string_view s, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<std::uint8_t>(s[start]) & 0xC0) != 0x80) {
      const auto d = decodeAt(s, start);
      // The character must reach exactly to `end`. In "A" followed by a stray 80, the step back
      // finds "A", whose length 1 falls short, so the answer is nothing.
      if (d && start + d->length == end) return d;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto d = decodeAt(text, i);
    if (!d) return false;
    i += d->length;
  }
  return true;
}

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trimWhiteSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto d = decodeAt(text, begin);
    if (!d || !isWhiteSpace(d->c)) break;
    begin += d->length;
  }
  std::size_t end = text.size();
  // All-white text leaves `begin` at the end already, giving an empty view.
  while (end > begin) {
    const auto d = decodeBefore(text, end);
    if (!d || !isWhiteSpace(d->c)) break;
    end -= d->length;
  }
  return text.substr(begin, end - begin);
}

std::size_t countCharacters(std::string_view text) {
  std::size_t n = 0;
  for (const char byte : text) n += (static_cast<std::uint8_t>(byte) & 0xC0) != 0x80;
  return n;
}

}  // namespace vesk::engine
