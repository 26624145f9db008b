#pragma once

// Pattern hyphenation (Liang's algorithm over TeX-format patterns) with the eight built-in
// pattern sets, chosen by a book's language tag.

#include <array>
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

// Letters ("." marks a word edge) to their values: one more than the letters, value j
// belonging to the gap before letter j.
using PatternTable = std::unordered_map<std::u32string, std::vector<std::uint8_t>, LetterHash, std::equal_to<>>;

// The patterns as a letter tree, so that every pattern starting at one place of a word is
// found in a single walk down from the root.
struct PatternTrie {
  struct Node {
    std::uint32_t firstEdge = 0, edgeCount = 0;   // in edges, sorted by letter
    std::uint32_t firstValue = 0, valueCount = 0;  // in values; none unless a pattern ends here
  };
  std::vector<Node> nodes;  // the root first
  std::vector<std::pair<char32_t, std::uint32_t>> edges;
  std::vector<std::uint8_t> values;
  // The root's children by ASCII letter: every walk starts at the root, whose edges are many.
  std::array<std::uint32_t, 128> rootAscii{};

  static PatternTrie of(const PatternTable& patterns);
  // The node reached from `node` by `letter`; 0 (the root, never a child) for none.
  std::uint32_t child(std::uint32_t node, char32_t letter) const;
};

struct Hyphenator {
  PatternTable patterns;
  // Whole words to their break positions (characters before each break), ascending.
  std::unordered_map<std::u32string, std::vector<int>, LetterHash, std::equal_to<>> exceptions;
  PatternTrie trie;       // the same patterns, for hyphenating; built by compilePatterns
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
std::vector<int> hyphenateWord(const Hyphenator& hyphenator, std::u32string_view word);

// True when the word holds one of the 32 letters of romanised Sanskrit (IAST).
bool hasIastLetters(std::string_view word);
bool hasIastLetters(std::u32string_view word);

Hyphenator compilePatterns(std::string_view patterns, std::string_view exceptions);

// Compiles built-in set 0 … 7 (US and British English, French, German, Spanish, Italian,
// Portuguese, Dutch).
Hyphenator loadPatterns(int setIndex);

}  // namespace hyph
}  // namespace vesk::engine
