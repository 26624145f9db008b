#pragma once

#include <cstdint>
#include <optional>

namespace vesk::engine {

// A character with the marks it carries that a layout left out of a paragraph: more marks than
// any font sets, or wider than the paragraph's narrowest line, where no break may part it.
struct ClusterLeftOut {
  std::optional<std::uint32_t> note;  // the note whose text it was set in; none in a chapter
  std::uint16_t document = 0;
  std::uint32_t block = 0;
  // Of the paragraph's characters as set, from its text runs: a note's label or a list
  // item's marker leads the block's own.
  std::uint32_t first = 0, end = 0;
  // Why: the warning says so.
  enum class Reason : std::uint8_t { TooManyMarks, TooWide };
  Reason reason = Reason::TooManyMarks;

  bool operator==(const ClusterLeftOut&) const = default;
};

}  // namespace vesk::engine
