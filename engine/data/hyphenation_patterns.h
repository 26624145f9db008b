#pragma once

#include <string_view>

namespace vesk::engine::data {

// The eight built-in TeX pattern sets, extracted by tools/hyphenation: 0 US English,
// 1 British English, 2 French, 3 German (1996 orthography), 4 Spanish, 5 Italian,
// 6 Portuguese, 7 Dutch. Patterns one per line; exceptions one word per line with a hyphen
// at each allowed break (empty for sets without exceptions).
inline constexpr int kPatternSetCount = 8;

struct PatternSet {
  std::string_view patterns;
  std::string_view exceptions;
};

// index must lie in 0 … kPatternSetCount - 1.
PatternSet patternSet(int index);

}  // namespace vesk::engine::data
