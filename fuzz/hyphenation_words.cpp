// Hyphenates arbitrary bytes as one word in a language picked by the first byte, and checks
// that every break leaves the minimum characters on both sides, in ascending order.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/layout/hyphenator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk::engine;
  if (size == 0) return 0;
  static constexpr std::string_view kTags[] = {"en", "en-GB", "fr", "de", "es", "it", "pt", "nl"};
  const Hyphenator& h = *hyph::hyphenatorFor(kTags[data[0] % 8]);
  const std::string_view word(reinterpret_cast<const char*>(data + 1), size - 1);
  int previous = 0;
  for (int p : hyph::hyphenateWord(h, word)) {
    if (p < h.leftMinimum || p <= previous || p + h.rightMinimum > static_cast<int>(word.size())) __builtin_trap();
    previous = p;
  }
  (void)hyph::hasIastLetters(word);
  return 0;
}
