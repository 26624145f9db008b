/*
 * Finds where words may break, using patterns whose digits weigh the gaps between letters.
 * hyphenatorFor maps a language tag to a pattern set and builds it on first use: compilePatterns
 * parses the text into patterns and exceptions, and PatternTrie::of lays the patterns out for
 * quick walks. hyphenateWord lower-cases a word, answers from the exceptions if it is listed
 * there, and otherwise lets matching patterns raise the weights, of which odd ones become breaks.
 * Positions count code points, not bytes.
 */
#include "engine/layout/hyphenator.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <mutex>
#include <optional>

#include "engine/data/hyphenation_patterns.h"

namespace vesk::engine {
namespace {

// UTF-8 to code points; a malformed sequence becomes U+FFFD and resynchronises on the next byte.
std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, 0 for a stray continuation byte or for 0xF8 and up. C3 A9
    // has length 2: 0x03 shifted left by 6, with 0x29 in the low bits, gives 0xE9.
    int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      valid = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    if (!valid) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// Full lower-casing of one character, which may give several.
void appendLower(std::u32string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return;
  }
  UChar source[2];
  int32_t sourceLength = 0;
  UBool error = false;
  // A code point above 0xFFFF takes two UTF-16 units; one above 0x10FFFF sets error and is passed
  // on unchanged.
  U16_APPEND(source, sourceLength, 2, static_cast<UChar32>(c), error);
  if (error) {
    out.push_back(c);
    return;
  }
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(lowered, 8, source, sourceLength, "", &status);
  if (U_FAILURE(status)) {
    out.push_back(c);
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 cp;
    U16_NEXT(lowered, i, length, cp);
    out.push_back(static_cast<char32_t>(cp));
  }
}

// Tokens separated by runs of Unicode white space; tokens starting with "%" are skipped.
template <typename Visit>
void forEachToken(std::string_view text, Visit visit) {
  // visit gets views into this local string, so a callback must copy what it wants to keep.
  const std::u32string chars = decode(text);
  std::size_t i = 0;
  while (i < chars.size()) {
    while (i < chars.size() && u_isUWhiteSpace(static_cast<UChar32>(chars[i]))) ++i;
    const std::size_t start = i;
    while (i < chars.size() && !u_isUWhiteSpace(static_cast<UChar32>(chars[i]))) ++i;
    if (i > start && chars[start] != U'%') visit(std::u32string_view(chars).substr(start, i - start));
  }
}

constexpr std::u32string_view kIastLetters = U"āīūṛṝḷḹṃḥṇṭḍśṣṅñĀĪŪṚṜḶḸṂḤṆṬḌŚṢṄÑ";

}  // namespace

PatternTrie PatternTrie::of(const PatternTable& patterns) {
  // Built with a map per node, then laid out flat with each node's edges side by side.
  std::vector<std::map<char32_t, std::uint32_t>> children(1);
  // Points at the caller's value lists, so `patterns` must not change during the build; null marks
  // a node where no pattern ends.
  std::vector<const std::vector<std::uint8_t>*> ending(1, nullptr);
  for (const auto& [letters, values] : patterns) {
    std::uint32_t node = 0;
    for (char32_t letter : letters) {
      // Nodes are numbered as they are created, so patterns ab and ac, in that order, share node 1
      // for a and get 2 and 3. The root is 0 and nobody's child, which lets child return 0 for no
      // match.
      auto [it, added] = children[node].try_emplace(letter, static_cast<std::uint32_t>(children.size()));
      if (added) {
        children.emplace_back();
        ending.push_back(nullptr);
      }
      node = it->second;
    }
    ending[node] = &values;
  }
  PatternTrie trie;
  trie.nodes.resize(children.size());
  for (std::size_t n = 0; n < children.size(); ++n) {
    PatternTrie::Node& node = trie.nodes[n];
    node.firstEdge = static_cast<std::uint32_t>(trie.edges.size());
    node.edgeCount = static_cast<std::uint32_t>(children[n].size());
    // The map yields its letters in ascending order, which the binary search in child depends on.
    trie.edges.insert(trie.edges.end(), children[n].begin(), children[n].end());
    if (ending[n] != nullptr) {
      node.firstValue = static_cast<std::uint32_t>(trie.values.size());
      node.valueCount = static_cast<std::uint32_t>(ending[n]->size());
      trie.values.insert(trie.values.end(), ending[n]->begin(), ending[n]->end());
    }
  }
  for (const auto& [letter, node] : children[0]) {
    if (letter < trie.rootAscii.size()) trie.rootAscii[letter] = node;
  }
  return trie;
}

// The node reached from `node` by `letter`, or 0 for none. Steps from the root with a low code
// point read rootAscii directly; the others search the node's own slice of edges.
std::uint32_t PatternTrie::child(std::uint32_t node, char32_t letter) const {
  if (node == 0 && letter < rootAscii.size()) return rootAscii[letter];
  const Node& from = nodes[node];
  const auto begin = edges.begin() + from.firstEdge, end = begin + from.edgeCount;
  const auto it = std::lower_bound(begin, end, letter, [](const auto& edge, char32_t key) { return edge.first < key; });
  return it != end && it->first == letter ? it->second : 0;
}

namespace hyph {

// Splits each pattern into its letters and the weights of the gaps around them, always one more
// weight than letters: a1b gives the letters ab and the weights 0, 1, 0. A pattern or exception
// that occurs twice keeps its last values.
Hyphenator compilePatterns(std::string_view patterns, std::string_view exceptions) {
  Hyphenator h;
  forEachToken(patterns, [&](std::u32string_view token) {
    std::u32string letters;
    std::vector<std::uint8_t> values{0};
    for (char32_t c : token) {
      if (c >= U'0' && c <= U'9') {
        // Each letter opens a gap of weight 0 behind it, and a digit overwrites the gap opened
        // last.
        values.back() = static_cast<std::uint8_t>(c - U'0');
      } else {
        letters.push_back(c);
        values.push_back(0);
      }
    }
    // Has to read the length before the next line moves the letters away.
    h.longest = std::max(h.longest, static_cast<int>(letters.size()));
    h.patterns.insert_or_assign(std::move(letters), std::move(values));
  });
  forEachToken(exceptions, [&](std::u32string_view token) {
    std::u32string word;
    std::vector<int> positions;
    for (char32_t c : token) {
      if (c == U'-') {
        // ta-ble is stored as table with position 2. A word listed without a hyphen gets no
        // positions and so stays whole.
        positions.push_back(static_cast<int>(word.size()));
      } else {
        word.push_back(c);
      }
    }
    h.exceptions.insert_or_assign(std::move(word), std::move(positions));
  });
  h.trie = PatternTrie::of(h.patterns);
  return h;
}

Hyphenator loadPatterns(int setIndex) {
  const data::PatternSet set = data::patternSet(setIndex);
  return compilePatterns(set.patterns, set.exceptions);
}

// The hyphenator for a language tag, or null when the language has no pattern set. Tags are
// compared in lower case: en-GB gives set 1, en-US set 0 and de-AT set 3.
const Hyphenator* hyphenatorFor(std::string_view languageTag) {
  std::string tag(languageTag);
  for (char& c : tag) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  // Romanised text: only English tags keep hyphenation; Sanskrit never has it.
  if (tag.find("-latn") != std::string::npos) {
    if (tag.size() < 2 || !tag.starts_with("en")) return nullptr;
  } else if (tag.starts_with("sa")) {
    return nullptr;
  }
  // Without a separator the whole tag is the primary part, so an empty tag or a three-letter code
  // ends in null.
  const std::string_view primary = std::string_view(tag).substr(0, tag.find_first_of("-_"));
  if (primary.size() != 2) return nullptr;

  int index = -1;
  if (primary == "en") {
    static constexpr std::string_view kBritish[] = {"en-gb", "en-au", "en-nz", "en-ie", "en-in", "en-za"};
    const std::string_view region = std::string_view(tag).substr(0, 5);
    index = std::find(std::begin(kBritish), std::end(kBritish), region) != std::end(kBritish) ? 1 : 0;
  } else {
    static constexpr std::string_view kOthers[] = {"fr", "de", "es", "it", "pt", "nl"};
    const auto* it = std::find(std::begin(kOthers), std::end(kOthers), primary);
    if (it == std::end(kOthers)) return nullptr;
    index = 2 + static_cast<int>(it - std::begin(kOthers));
  }

  // One guard per set: concurrent first requests for a set wait for its one build, other
  // sets build independently; a built hyphenator is immutable and read without locks. Never
  // destroyed: a layout on another thread may still read one while the process exits.
  static std::array<std::once_flag, data::kPatternSetCount> built;
  static auto& hyphenators = *new std::array<std::optional<Hyphenator>, data::kPatternSetCount>;
  const auto i = static_cast<std::size_t>(index);
  // If the build throws, the flag stays unset and the next request tries again. The address
  // returned is the same on each call for a set, and HyphenationMemo relies on it as part of its
  // key.
  std::call_once(built[i], [&] { hyphenators[i] = loadPatterns(index); });
  return &*hyphenators[i];
}

std::vector<int> hyphenateWord(const Hyphenator& h, std::string_view word) { return hyphenateWord(h, decode(word)); }

std::vector<int> hyphenateWord(const Hyphenator& h, std::u32string_view chars) {
  std::u32string lowered;
  lowered.reserve(chars.size() + 2);
  // The dots stand for the word's edges, so patterns written with a dot can match there.
  lowered.push_back(U'.');
  for (char32_t c : chars) appendLower(lowered, c);
  lowered.push_back(U'.');
  const int n = static_cast<int>(chars.size());
  // A character whose lower case is several would shift every position: leave the word whole.
  if (static_cast<int>(lowered.size()) != n + 2 || n < h.leftMinimum + h.rightMinimum) return {};

  std::vector<int> out;
  // Looked up without the dots and in lower case. compilePatterns keeps the case of its text, so
  // an exception has to be written in lower case to match.
  const std::u32string_view inner = std::u32string_view(lowered).substr(1, static_cast<std::size_t>(n));
  if (!h.exceptions.empty()) {
    if (const auto it = h.exceptions.find(inner); it != h.exceptions.end()) {
      for (int p : it->second) {
        // Listed positions too must leave the minimum number of letters on both sides.
        if (p >= h.leftMinimum && p + h.rightMinimum <= n) out.push_back(p);
      }
      return out;
    }
  }

  // row[k] weighs the gap before w[k]. A pattern that starts at i and runs to the closing dot has
  // n + 2 - i letters and one weight more, so the highest index used is n + 2.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(n + 3), 0);
  const std::u32string_view w(lowered);
  auto apply = [&](int i, std::span<const std::uint8_t> values) {
    for (std::size_t j = 0; j < values.size(); ++j) {
      std::uint8_t& slot = row[static_cast<std::size_t>(i) + j];
      // The highest weight wins in whatever order the patterns come: a 2 over a 1 makes the gap
      // even and forbids the break.
      slot = std::max(slot, values[j]);
    }
  };
  // Every pattern that starts at letter i, in one walk down the tree.
  for (int i = 0; i <= n + 1 && !h.trie.nodes.empty(); ++i) {
    std::uint32_t node = 0;
    for (int m = i; m < n + 2; ++m) {
      node = h.trie.child(node, w[static_cast<std::size_t>(m)]);
      if (node == 0) break;
      const PatternTrie::Node& found = h.trie.nodes[node];
      // The walk goes on after a hit, so at one start both ab and abc can apply.
      if (found.valueCount != 0) apply(i, std::span(h.trie.values).subspan(found.firstValue, found.valueCount));
    }
  }
  for (int p = h.leftMinimum; p + h.rightMinimum <= n; ++p) {
    // The leading dot shifts the letters by one, so position p lies before w[p + 1]. In xaby, a1b
    // matches at i = 2 and puts 1 into row[3], which gives p = 2, xa-by, where the minimums allow
    // it.
    if (row[static_cast<std::size_t>(p + 1)] % 2 == 1) out.push_back(p);
  }
  return out;
}

bool hasIastLetters(std::string_view word) { return hasIastLetters(decode(word)); }

bool hasIastLetters(std::u32string_view word) {
  for (char32_t c : word) {
    // The list holds no ASCII letter, so plain text skips the search.
    if (c >= 0x80 && kIastLetters.find(c) != std::u32string_view::npos) return true;
  }
  return false;
}

}  // namespace hyph
}  // namespace vesk::engine
