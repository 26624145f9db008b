#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::engine {

struct Hyphenator;

// Break positions of words already hyphenated in this compile: a novel repeats its words.
// Flat open-addressed tables over a buffer of words and one of offsets, since every word of
// every paragraph looks itself up here. Layouts on several threads share it, analysing
// different paragraphs at once: the words are spread by hash over tables with a lock each, so
// that two threads seldom want the same one. A lookup holds its lock only to probe and copy,
// a new word is hyphenated outside it.
class HyphenationMemo {
 public:
  // The word's break positions, into `offsets` (replacing what it held).
  void offsets(const Hyphenator& hyphenator, std::u32string_view word, std::vector<int>& offsets);

 private:
  struct Entry {
    const Hyphenator* hyphenator = nullptr;  // null: a free slot
    std::uint64_t hash = 0;
    std::uint32_t word = 0, length = 0;  // in words
    std::uint32_t first = 0, count = 0;  // in offsets
  };
  struct alignas(64) Table {
    std::mutex mutex;
    std::vector<Entry> entries;  // a power of two in size, at most half full
    std::size_t used = 0;
    std::u32string words;
    std::vector<int> offsets;

    // The word's slot, or the free slot where it belongs.
    Entry& slot(const Hyphenator& hyphenator, std::uint64_t hash, std::u32string_view word);
    void grow();
  };
  static constexpr std::size_t kTables = 16;

  std::array<Table, kTables> tables_;
};

}  // namespace vesk::engine
