#pragma once

// Flat lookup tables of one font slot: glyph metrics and kerning pairs by code point. They
// sit under every width the engine measures, so a lookup is a page index and an array read.

#include <algorithm>
#include <climits>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vesk::engine {

struct GlyphMetrics {
  std::int32_t advance = 0;
  std::int32_t left = 0;    // bitmap offset from the pen position
  std::int32_t width = 0;   // bitmap width
  std::int32_t top = 0;     // top bitmap row above the baseline; negative below it
  std::int32_t height = 0;  // bitmap rows
  bool operator==(const GlyphMetrics&) const = default;
};

// A nonzero number by code point, 0 for none: a page of 256 entries for each block of the
// Basic Multilingual Plane that holds any, a sorted list for the planes above.
class CodePointIndex {
 public:
  std::uint32_t find(char32_t c) const {
    if (c < 0x10000) {
      const std::uint16_t page = pageOf_[c >> 8];
      return page == 0 ? 0 : pages_[(std::size_t{page} - 1) * 256 + (c & 0xFF)];
    }
    const auto it = std::lower_bound(above_.begin(), above_.end(), c,
                                     [](const std::pair<char32_t, std::uint32_t>& e, char32_t key) { return e.first < key; });
    return it != above_.end() && it->first == c ? it->second : 0;
  }
  void set(char32_t c, std::uint32_t value);

 private:
  std::array<std::uint16_t, 256> pageOf_{};  // 1 + the page's place in pages_, 0 without one
  std::vector<std::uint32_t> pages_;
  std::vector<std::pair<char32_t, std::uint32_t>> above_;
};

class GlyphTable {
 public:
  using Entry = std::pair<char32_t, GlyphMetrics>;

  // Null when the table has no glyph for the code point.
  const GlyphMetrics* find(char32_t c) const {
    const std::uint32_t at = index_.find(c);
    return at == 0 ? nullptr : &entries_[at - 1].second;
  }
  // An ASCII character's advance, or kNoAdvance without a glyph: most text measured is ASCII.
  static constexpr std::int32_t kNoAdvance = INT32_MIN;
  std::int32_t asciiAdvance(char c) const { return asciiAdvances_[static_cast<unsigned char>(c) & 0x7F]; }
  void insert_or_assign(char32_t c, const GlyphMetrics& metrics);
  // Keeps a glyph already there.
  void emplace(char32_t c, const GlyphMetrics& metrics);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // In the order of first insertion.
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  CodePointIndex index_;  // 1 + place in entries_
  std::array<std::int32_t, 128> asciiAdvances_ = [] {
    std::array<std::int32_t, 128> none{};
    none.fill(kNoAdvance);
    return none;
  }();
};

class KerningTable {
 public:
  // 0 when the pair has no record.
  std::int32_t find(char32_t left, char32_t right) const {
    // Most characters kern with nothing, and most pairs that do end in ASCII: both answers
    // stay inline.
    const std::uint32_t at = lefts_.find(left);
    if (at == 0) return 0;
    const Rights& rights = rights_[at - 1];
    if (right < 0x80 && !rights.wideAscii) return rights.ascii[right];
    return findRight(rights, right);
  }
  void insert_or_assign(char32_t left, char32_t right, std::int32_t adjustment);
  // Whether any pair starts with `left`.
  bool kernsAfter(char32_t left) const { return lefts_.find(left) != 0; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  // The pairs of one left character: ASCII right ones whose adjustment fits a byte in a
  // table, 0 where there is none; every pair also in a list sorted by the right character.
  struct Rights {
    std::array<std::int8_t, 128> ascii{};
    bool wideAscii = false;  // an ASCII pair past a byte: ask the list
    std::vector<std::pair<char32_t, std::int32_t>> sorted;
  };
  static std::int32_t findRight(const Rights& rights, char32_t right);

  CodePointIndex lefts_;  // 1 + place in rights_
  std::vector<Rights> rights_;
  std::size_t size_ = 0;
};

}  // namespace vesk::engine
