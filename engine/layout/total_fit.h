#pragma once

// Total-fit line breaking: the least-demerits choice of line ends over boxes, glue and
// penalties. Knows nothing of text; widths are whole pixels.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk::engine::linebreak {

enum class ItemKind : std::uint8_t { Box = 0, Glue = 1, Penalty = 2 };

// How a break fills its line (Item::fills).
namespace filling {
inline constexpr std::uint8_t kAlways = 1;
// Only on a line with no space to stretch, which justifying can't even out: what it leaves
// short stays short.
inline constexpr std::uint8_t kUnstretched = 2;
}  // namespace filling

struct Item {
  ItemKind kind = ItemKind::Box;
  // Glue: infinite stretch (a fill). Penalty: a flagged, hyphen-like break.
  bool flag = false;
  // Box and glue: natural width. Penalty: width added to the line when it breaks here.
  std::int32_t width = 0;
  // Glue: stretch. Penalty: its cost; -10000 forces a break, 10000 or more forbids one.
  std::int32_t stretchOrPenalty = 0;
  std::int32_t shrink = 0;  // glue only
  // Penalty: 0 for an allowed break; 1 (at a no-break space) and 2 (between clusters) for
  // breaks taken only on a line where no break of a lower tier fits.
  std::uint8_t lastResort = 0;
  // Penalty: a break that fills its line, taken only where the next break would not fit it:
  // filling::kAlways, or filling::kUnstretched on a line with no space to stretch; else 0.
  std::uint8_t fills = 0;

  static Item box(std::int32_t width) { return {ItemKind::Box, false, width, 0, 0, 0}; }
  static Item glue(std::int32_t width, std::int32_t stretch, std::int32_t shrink) {
    return {ItemKind::Glue, false, width, stretch, shrink, 0};
  }
  static Item fill() { return {ItemKind::Glue, true, 0, 0, 0, 0}; }
  static Item penalty(std::int32_t value, std::int32_t width = 0, bool flagged = false,
                      std::uint8_t lastResort = 0, std::uint8_t fills = 0) {
    return {ItemKind::Penalty, flagged, width, value, 0, lastResort, fills};
  }
};

inline constexpr std::int32_t kForcedBreak = -10000;
inline constexpr std::int32_t kNoBreak = 10000;

struct Shape {
  std::vector<std::int32_t> lineWidths;  // line k is entry min(k, size - 1)
  std::vector<std::int32_t> startHangs;  // by break item: how far the next line may start left
  std::vector<std::int32_t> endHangs;    // by break item: how far the ending line may reach right
  std::int32_t firstStartHang = 0;
};

struct Parameters {
  std::int64_t linePenalty = 10;
  std::int64_t flaggedDemerits = 3000;
  std::int64_t fitnessDemerits = 100;
  std::int32_t tolerance = 100;
  std::uint8_t consecutiveFlaggedLimit = 2;
  bool flaggedBreaksAllowed = true;
};

// How one line fits: badness 0 to 10000 and fitness class 0 very loose, 1 loose, 2 decent,
// 3 tight. target is the available width, natural the line's width at the break.
struct LineFit {
  std::int32_t badness = 0;
  std::uint8_t fitnessClass = 2;
  bool overfull = false;
};
LineFit fitLine(std::int64_t target, std::int64_t natural, std::int64_t stretch, std::int64_t shrink,
                std::int64_t fills);

struct Node {
  std::int64_t position = -1;  // item of the break; -1 for the paragraph start
  std::int64_t line = 0;
  std::int64_t totalDemerits = 0;
  std::int64_t previous = -1;
  std::uint8_t fitnessClass = 2;
  std::uint8_t flaggedRun = 0;
};

// The active node ending at lastItem with the least demerits, lowest index on ties.
std::optional<std::size_t> bestFinalNode(std::span<const std::size_t> active, std::span<const Node> nodes,
                                         std::int64_t lastItem);

// Break positions (item indices, the last one items.size() - 1), or none when no feasible
// set of breaks exists or the demerits of every way reach the largest total. An empty
// paragraph gives an empty list.
std::optional<std::vector<std::size_t>> totalFit(std::span<const Item> items, const Shape& shape,
                                                 const Parameters& parameters);

}  // namespace vesk::engine::linebreak
