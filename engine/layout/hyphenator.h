#pragma once

// Pattern hyphenation (Liang's algorithm over TeX-format patterns) with the eight built-in
// pattern sets, chosen by a book's language tag.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk::engine {

struct LetterHash {
  using is_transparent = void;
  std::size_t operator()(std::u32string_view letters) const { return std::hash<std::u32string_view>{}(letters); }
};

struct Hyphenator {
  // Letters ("." marks a word edge) to their values: one more than the letters, value j
  // belonging to the gap before letter j.
  std::unordered_map<std::u32string, std::vector<std::uint8_t>, LetterHash, std::equal_to<>> patterns;
  // Whole words to their break positions (characters before each break), ascending.
  std::unordered_map<std::u32string, std::vector<int>, LetterHash, std::equal_to<>> exceptions;
  int longest = 0;        // most letters in any pattern, dots included
  int leftMinimum = 2;    // fewest characters before a break
  int rightMinimum = 3;   // fewest characters after a break
};

namespace hyph {

// The built-in hyphenator for a language tag, built on first request and shared from then
// on; null when the language has no pattern set.
const Hyphenator* hyphenatorFor(std::string_view languageTag);

// Break positions of one word, ascending: the number of characters before each break.
std::vector<int> hyphenateWord(const Hyphenator& hyphenator, std::string_view word);

// True when the word holds one of the 32 letters of romanised Sanskrit (IAST).
bool hasIastLetters(std::string_view word);
bool hasIastLetters(std::u32string_view word);

Hyphenator compilePatterns(std::string_view patterns, std::string_view exceptions);

// Compiles built-in set 0 … 7 (US and British English, French, German, Spanish, Italian,
// Portuguese, Dutch).
Hyphenator loadPatterns(int setIndex);

}  // namespace hyph
}  // namespace vesk::engine
