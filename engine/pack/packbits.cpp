/*
 * Codes bytes in one forward pass: at each position it measures the run that starts there, codes
 * it if it has three bytes or more, and otherwise gathers literals until such a run, the literal
 * limit or the end of the input.
 */
#include "engine/pack/packbits.h"

#include <algorithm>
#include <cstddef>

namespace vesk::engine {

namespace {

constexpr std::size_t kMaxRun = 128;
constexpr std::size_t kMaxLiteral = 128;

std::size_t runLength(std::span<const std::uint8_t> in, std::size_t i) {
  const std::size_t end = std::min(in.size(), i + kMaxRun);
  std::size_t j = i + 1;
  while (j < end && in[j] == in[i]) ++j;
  return j - i;
}

// True when the three bytes from `i` exist and are equal: a run worth coding starts there.
bool threeEqualAt(std::span<const std::uint8_t> in, std::size_t i) {
  return i + 2 < in.size() && in[i] == in[i + 1] && in[i] == in[i + 2];
}

}  // namespace

std::vector<std::uint8_t> packbits(std::span<const std::uint8_t> in) {
  std::vector<std::uint8_t> out;
  out.reserve(in.size() + in.size() / kMaxLiteral + 1);
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t run = runLength(in, i);
    if (run >= 3) {
      // Runs of 3 to 128 give headers 254 down to 129 and literals use 0 to 127, so header 128 is
      // never written.
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    std::size_t end = i + 1;
    while (end < in.size() && end - i < kMaxLiteral && !threeEqualAt(in, end)) ++end;
    out.push_back(static_cast<std::uint8_t>(end - i - 1));
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
  }
  return out;
}

}  // namespace vesk::engine
