#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::engine {

struct Hyphenator;

// Break positions of words already hyphenated in this compile: a novel repeats its words.
// One flat open-addressed table over a buffer of words and one of offsets, since every word
// of every paragraph looks itself up here.
class HyphenationMemo {
 public:
  // The word's break positions, valid until the next call.
  std::span<const int> offsets(const Hyphenator& hyphenator, std::u32string_view word);

 private:
  struct Entry {
    const Hyphenator* hyphenator = nullptr;  // null: a free slot
    std::uint64_t hash = 0;
    std::uint32_t word = 0, length = 0;  // in words_
    std::uint32_t first = 0, count = 0;  // in offsets_
  };
  void grow();

  std::vector<Entry> entries_;  // a power of two in size, at most half full
  std::size_t used_ = 0;
  std::u32string words_;
  std::vector<int> offsets_;
};

}  // namespace vesk::engine
