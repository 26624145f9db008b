#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 and the few Unicode properties book reading needs (white space, letters, digits,
// capitals, NFC). Decoding is lossy: every invalid sequence becomes U+FFFD.
namespace vesk::book::unicode {

constexpr char32_t kReplacement = 0xFFFD;

bool isValidUtf8(std::string_view bytes);

// Decodes the code point starting at `pos` and advances `pos` past it (one byte for an
// invalid sequence, which yields U+FFFD).
char32_t next(std::string_view text, std::size_t& pos);

void append(std::string& out, char32_t c);
std::u32string decode(std::string_view text);
std::string encode(std::u32string_view text);

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string fromLossy(std::string_view bytes);
// Bytes decoded as code page 437 (the ZIP format's fallback for names).
std::string fromCp437(std::string_view bytes);

std::uint64_t countScalars(std::string_view text);

bool isWhiteSpace(char32_t c);  // the White_Space property
bool isAlphabetic(char32_t c);
bool isNumeric(char32_t c);     // any Numeric_Type
bool isUppercase(char32_t c);
// Whether the character takes a column of its own in a line of text: not a mark set on the
// character before it, nor a format character, which draws nothing (soft hyphen, joiners).
bool takesColumn(char32_t c);

// `text` without Unicode white space at either end.
std::string_view trim(std::string_view text);

// Unicode Normalization Form C; the text unchanged when it is already composed.
std::string toNfc(std::string_view text);

// ASCII letters A–Z to a–z, everything else kept.
std::string asciiLower(std::string_view text);

}  // namespace vesk::book::unicode
