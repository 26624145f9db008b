#include "engine/layout/total_fit.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vesk::engine::linebreak {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kOverfullDemerits = 2305843009213693951;  // 2^61 - 1
// An overfull line costs this much more for each pixel it passes its width, up to a cap that
// keeps a line's demerits from saturating: a pixel less past the measure is worth more than
// any line that fits, so a box too wide for any line gets one of its own rather than taking
// words with it.
constexpr std::int64_t kOverflowPixelDemerits = std::int64_t{1} << 54;
constexpr std::int64_t kOverflowPixelsWeighed = 255;
constexpr std::int64_t kRatioLimit = 4642;  // past this ratio the cube exceeds badness 10000

std::int64_t add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

std::int64_t subtract(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}

std::int64_t square(std::int64_t a) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, a, &r)) return kMax;
  return r;
}

std::int32_t cubeBadness(std::int64_t r) { return static_cast<std::int32_t>(std::min<std::int64_t>(r * r * r * 100 / 1000000000, 10000)); }

bool isBox(const Item& item) { return item.kind == ItemKind::Box; }
bool isForced(const Item& item) { return item.kind == ItemKind::Penalty && item.stretchOrPenalty == kForcedBreak; }

std::int32_t entry(const std::vector<std::int32_t>& values, std::int64_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= values.size()) return 0;
  return values[static_cast<std::size_t>(index)];
}

// difference × 1000 ÷ divisor for a positive difference and divisor, in 32 bits when the
// operands allow: the same quotient at a fraction of the cost.
inline std::int64_t ratio(std::int64_t difference, std::int64_t divisor) {
  const std::int64_t scaled = difference * 1000;
  constexpr std::int64_t kNarrow = std::numeric_limits<std::uint32_t>::max();
  if (scaled <= kNarrow && divisor <= kNarrow) {
    return static_cast<std::uint32_t>(scaled) / static_cast<std::uint32_t>(divisor);
  }
  return scaled / divisor;
}

inline LineFit fit(std::int64_t target, std::int64_t natural, std::int64_t stretch, std::int64_t shrink,
                   std::int64_t fills) {
  if (target > natural) {
    if (fills > 0) return {0, 2, false};
    const std::int64_t st = std::min<std::int64_t>(stretch, std::numeric_limits<std::int32_t>::max());
    if (st < 1) return {10000, 0, false};
    const std::int64_t r = ratio(target - natural, st);
    if (r > kRatioLimit) return {10000, 0, false};
    const std::int32_t b = cubeBadness(r);
    return {b, static_cast<std::uint8_t>(b > 99 ? 0 : b <= 12 ? 2 : 1), false};
  }
  if (target == natural) return {0, 2, false};
  if (natural - shrink > target) return {10000, 3, true};
  if (shrink < 1) return {10000, 3, false};
  const std::int64_t r = ratio(natural - target, shrink);
  if (r > kRatioLimit) return {10000, 3, false};
  const std::int32_t b = cubeBadness(r);
  return {b, static_cast<std::uint8_t>(b > 12 ? 3 : 2), false};
}

// The cost of a line stretched past badness 10000, which grows with the cube of its ratio up
// to a cap; most lines that short are far past the cap, which a product tells without dividing.
constexpr std::int64_t looseCostOfRatio(std::int64_t r) {
  return std::min<std::int64_t>(((r / 10) * r / 1000) * r / 1000, 100000000);
}
constexpr std::int64_t kCappedRatio = [] {
  std::int64_t r = 0;
  while (looseCostOfRatio(r) < 100000000) ++r;
  return r;
}();

// The largest stretch or shrink ratio whose badness stays within the tolerance; a ratio past
// it is refused without the division that computes it. Below tolerance 10000 only.
std::int64_t largestRatio(std::int32_t tolerance) {
  // Badness grows with the ratio: the first ratio past the tolerance, found by halving.
  std::int64_t low = 0, high = kRatioLimit + 1;
  while (low + 1 < high) {
    const std::int64_t middle = (low + high) / 2;
    (cubeBadness(middle) <= tolerance ? low : high) = middle;
  }
  return low;
}

// Widths, stretch, shrink and fills of a run of items.
struct Totals {
  std::int64_t width = 0, stretch = 0, shrink = 0, fills = 0;

  void add(const Item& item) {
    if (item.kind == ItemKind::Penalty) return;
    width += item.width;
    if (item.kind == ItemKind::Glue) {
      stretch += item.stretchOrPenalty;
      shrink += item.shrink;
      fills += item.flag ? 1 : 0;
    }
  }
};

// An active node with what every line starting at it needs, kept together for the inner loop.
struct Live {
  std::size_t node = 0;
  Totals before;  // of the items before its line's first
  std::int64_t totalDemerits = 0;
  // Its line's width plus the hang at its start plus before.width: a line to a break is too
  // short by reach minus the break's width less its end hang.
  std::int64_t reach = 0;
  // reach × 1000 + before.stretch × (kRatioLimit + 1): a line to a break is stretched past the
  // ratio limit when this exceeds the break's own key, so it is told with one comparison.
  std::int64_t looseKey = 0;
  std::uint8_t distantClasses = 0;  // bit c: class c is more than one from its own
  std::uint8_t flaggedRun = 0;
  bool afterFlagged = false;  // it breaks at a flagged penalty
  std::int8_t lastResortTier = -1;  // the highest tier of last-resort break its line may take; -1 not yet known
  std::int8_t plainBreakFits = -1;  // whether an allowed break other than a hyphen fits its line; -1 not yet known
  std::size_t firstItem = 0;        // its line's first item
};

struct Candidate {
  bool present = false;
  std::int64_t total = 0;
  std::size_t node = 0;
  std::uint8_t flaggedRun = 0;
};

// width × 1000 + stretch × (kRatioLimit + 1), or fallback when that overflows.
std::int64_t scaledSum(std::int64_t width, std::int64_t stretch, std::int64_t fallback) {
  std::int64_t a, b, r;
  if (__builtin_mul_overflow(width, 1000, &a) || __builtin_mul_overflow(stretch, kRatioLimit + 1, &b) ||
      __builtin_add_overflow(a, b, &r)) {
    return fallback;
  }
  return r;
}

std::int64_t product(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return kMax;
  return r;
}

// With totals below this and demerits of ordinary size, no sum of a total and one line's
// demerits saturates, so comparing two totals compares what they would become.
constexpr std::int64_t kSafeTotal = std::int64_t{1} << 61;

// One thread's buffers for breaking paragraphs, kept between calls so that paragraphs of the
// usual sizes allocate nothing; what an unusually long one needed is given back after it.
struct Workspace {
  std::vector<Node> nodes;
  std::vector<Live> active;
  std::vector<std::size_t> remaining;

  struct Release {
    Workspace& room;
    ~Release() {
      constexpr std::size_t kKept = 1 << 14;
      if (room.nodes.capacity() > kKept || room.active.capacity() > kKept) room = {};
    }
  };
};

Workspace& workspace() {
  thread_local Workspace room;
  room.nodes.clear();
  room.active.clear();
  return room;
}

bool ordinaryDemerits(const Parameters& parameters) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 40;
  return parameters.linePenalty >= -kLimit && parameters.linePenalty <= kLimit && parameters.fitnessDemerits >= 0 &&
         parameters.fitnessDemerits <= kLimit && parameters.flaggedDemerits >= -kLimit &&
         parameters.flaggedDemerits <= kLimit;
}

// A line's badness plus the line penalty, before squaring, with its class; nothing when a
// pass with a tolerance refuses it without being overfull.
struct Cost {
  std::int64_t base = 0;
  std::uint8_t fitnessClass = 2;
  bool overfull = false;
  bool feasible = true;
};

// The pass that takes every line: a line stretched past badness 10000 costs more the looser it
// is. At most one division, none where a product shows the ratio past a limit.
inline Cost lastPassCost(std::int64_t target, std::int64_t natural, std::int64_t stretch, std::int64_t shrink,
                         std::int64_t fills, std::int64_t linePenalty) {
  if (target > natural && fills == 0) {
    const std::int64_t difference = target - natural;
    const std::int64_t st = std::min<std::int64_t>(stretch, std::numeric_limits<std::int32_t>::max());
    std::int64_t r = -1;  // the stretch ratio when it was worked out
    if (st >= 1 && difference * 1000 < (kRatioLimit + 1) * st) {
      r = ratio(difference, st);
      const std::int32_t b = cubeBadness(r);
      if (b < 10000) return {b + linePenalty, static_cast<std::uint8_t>(b > 99 ? 0 : b <= 12 ? 2 : 1), false, true};
    }
    const std::int64_t divisor = std::max<std::int64_t>(st, 1);
    std::int64_t cost = 100000000;
    if (difference * 1000 < kCappedRatio * divisor) {
      if (r < 0) r = ratio(difference, divisor);
      cost = looseCostOfRatio(r);
    }
    return {std::max<std::int64_t>(cost, 10000) + linePenalty, 0, false, true};
  }
  const LineFit line = fit(target, natural, stretch, shrink, fills);
  return {line.badness + linePenalty, line.fitnessClass, line.overfull, true};
}

// A pass with a tolerance below 10000: a ratio past its bound is refused without dividing.
inline Cost boundedCost(std::int64_t target, std::int64_t natural, std::int64_t stretch, std::int64_t shrink,
                        std::int64_t fills, std::int64_t ratioBound, std::int32_t tolerance, std::int64_t linePenalty) {
  if (fills == 0) {
    if (target > natural) {
      const std::int64_t st = std::min<std::int64_t>(stretch, std::numeric_limits<std::int32_t>::max());
      if (st < 1 || (target - natural) * 1000 >= product(ratioBound, st)) return {0, 0, false, false};
    } else if (target < natural && natural - shrink <= target &&
               (shrink < 1 || (natural - target) * 1000 >= product(ratioBound, shrink))) {
      return {0, 3, false, false};
    }
  }
  const LineFit line = fit(target, natural, stretch, shrink, fills);
  return {line.badness + linePenalty, line.fitnessClass, line.overfull, !line.overfull && line.badness <= tolerance};
}

}  // namespace

LineFit fitLine(std::int64_t target, std::int64_t natural, std::int64_t stretch, std::int64_t shrink,
                std::int64_t fills) {
  return fit(target, natural, stretch, shrink, fills);
}

std::optional<std::size_t> bestFinalNode(std::span<const std::size_t> active, std::span<const Node> nodes,
                                         std::int64_t lastItem) {
  std::optional<std::size_t> best;
  for (std::size_t index : active) {
    const Node& node = nodes[index];
    if (node.position != lastItem) continue;
    if (!best || node.totalDemerits < nodes[*best].totalDemerits ||
        (node.totalDemerits == nodes[*best].totalDemerits && index < *best)) {
      best = index;
    }
  }
  return best;
}

namespace {

// The breaking itself. A line whose total would pass bound starts no node, and *pruned says
// whether any was left out that way. totalsOnlyGrow: no line adds negative demerits.
std::optional<std::vector<std::size_t>> breakWithin(std::span<const Item> items, const Shape& shape,
                                                    const Parameters& parameters, bool totalsOnlyGrow,
                                                    std::int64_t bound, bool* pruned) {
  const std::size_t count = items.size();

  Workspace& room = workspace();
  const Workspace::Release release{room};
  // Plain references: clang 14 can't capture structured bindings in the lambdas below.
  auto& nodes = room.nodes;
  auto& active = room.active;

  // Glue and ordinary penalties at the paragraph start are passed over.
  std::size_t first = 0;
  if (!isBox(items[0])) {
    first = count;
    for (std::size_t i = 1; i < count; ++i) {
      if (isBox(items[i]) || isForced(items[i])) {
        first = i;
        break;
      }
    }
  }

  // Line k is as wide as entry min(k, last); lines past the last entry are alike.
  auto widthIndex = [&](std::int64_t line) {
    return std::min(line, static_cast<std::int64_t>(shape.lineWidths.size()) - 1);
  };
  auto lineWidth = [&](std::int64_t line) -> std::int64_t {
    if (shape.lineWidths.empty()) return 0;
    return shape.lineWidths[static_cast<std::size_t>(widthIndex(line))];
  };
  auto activate = [&](const Node& node, const Totals& before, std::size_t firstItem) {
    Live& live = active.emplace_back();
    live.node = nodes.size();
    live.firstItem = firstItem;
    live.before = before;
    live.totalDemerits = node.totalDemerits;
    const std::int64_t hang = node.position < 0 ? shape.firstStartHang : entry(shape.startHangs, node.position);
    live.reach = lineWidth(node.line) + hang + before.width;
    live.looseKey = scaledSum(live.reach, before.stretch, kMin);
    // Classes 0 to 3: the ones more than one away from c.
    constexpr std::uint8_t kDistant[4] = {0b1100, 0b1000, 0b0001, 0b0011};
    live.distantClasses = kDistant[node.fitnessClass & 3];
    live.flaggedRun = node.flaggedRun;
    if (node.position >= 0) {
      const Item& at = items[static_cast<std::size_t>(node.position)];
      live.afterFlagged = at.kind == ItemKind::Penalty && at.flag;
    }
    nodes.push_back(node);
  };
  std::size_t head = 0;  // active nodes are those from here on
  Totals sums;           // of the items before the one at hand
  {
    Totals start;
    for (std::size_t i = 0; i < first; ++i) start.add(items[i]);
    activate(Node{}, start, first);
  }

  const bool everyLineFits = parameters.tolerance >= 10000;
  const std::int64_t ratioBound = everyLineFits ? 0 : largestRatio(parameters.tolerance) + 1;
  const bool prunable = ordinaryDemerits(parameters);
  // A line past badness 10000 costs at least this floor squared; with no demerits below zero
  // it bounds the candidate from below.
  const bool boundedBelow = everyLineFits && parameters.linePenalty >= -10000 && parameters.flaggedDemerits >= 0 &&
                            parameters.fitnessDemerits >= 0;
  const std::int64_t looseFloor = square(10000 + parameters.linePenalty);
  // Stretch before a break never falls as the break moves on.
  const bool stretchGrows = boundedBelow && std::none_of(items.begin(), items.end(), [](const Item& item) {
    return item.kind == ItemKind::Glue && item.stretchOrPenalty < 0;
  });

  // A last-resort break ends a line only where no break of a lower tier fits that line: the
  // first such break after the line's start makes it overfull. A hyphen counts though this pass
  // may not take it: the last pass takes one past a full run of hyphenated lines when no other
  // allowed break fits, a hyphen being better than a cut between clusters or a line past the measure.
  const bool anyTiered = std::any_of(items.begin(), items.end(), [](const Item& item) {
    return item.kind == ItemKind::Penalty && (item.lastResort > 0 || item.flag);
  });
  std::int64_t widestEndHang = 0;
  if (anyTiered) {
    for (const std::int32_t hang : shape.endHangs) widestEndHang = std::max<std::int64_t>(widestEndHang, hang);
  }
  // The break that ends a's line within its width, of those `counts` takes: the first of the
  // lowest tier, else the last last resort; nothing when none fits.
  auto firstFitting = [&](const Live& a, auto counts) -> std::optional<std::size_t> {
    const std::int64_t target = a.reach - a.before.width;
    std::int64_t natural = 0, shrink = 0;
    std::optional<std::size_t> found;
    for (std::size_t j = a.firstItem; j < count; ++j) {
      const Item& at = items[j];
      const bool isBreak = at.kind == ItemKind::Penalty
                               ? at.stretchOrPenalty <= 9999 && at.lastResort < 2
                               : at.kind == ItemKind::Glue && j > a.firstItem && isBox(items[j - 1]);
      if (isBreak && counts(at)) {
        const std::int64_t breakWidth = at.kind == ItemKind::Penalty ? at.width : 0;
        const bool overfull = natural + breakWidth - shrink - entry(shape.endHangs, static_cast<std::int64_t>(j)) > target;
        if (!overfull) {
          found = j;
          if (at.lastResort == 0) break;
        } else if (at.lastResort == 0) {
          break;
        }
      }
      if (at.kind != ItemKind::Penalty) {
        natural += at.width;
        if (at.kind == ItemKind::Glue) shrink += at.shrink;
      }
      // Past the widest line with every hang: no later break fits either.
      if (natural - shrink > target + widestEndHang) break;
    }
    return found;
  };
  auto lastResortTier = [&](Live& a) -> std::int8_t {
    if (a.lastResortTier >= 0) return a.lastResortTier;
    const auto fitting = firstFitting(a, [](const Item&) { return true; });
    a.lastResortTier = !fitting ? 2 : items[*fitting].lastResort == 0 ? 0 : 1;
    return a.lastResortTier;
  };
  // Whether the run of flagged lines up to a refuses a flagged break to end the line after it.
  auto flaggedRunFull = [&](Live& a) {
    if (a.flaggedRun < parameters.consecutiveFlaggedLimit) return false;
    if (!everyLineFits) return true;
    if (a.plainBreakFits < 0) {
      const auto plain = firstFitting(a, [](const Item& at) { return !(at.kind == ItemKind::Penalty && at.flag); });
      a.plainBreakFits = plain && items[*plain].lastResort == 0 ? 1 : 0;
    }
    return a.plainBreakFits == 1;
  };

  // The best line ending at the break at hand, by fitness class; kept out of the loop, as
  // clearing it whole for every break costs more than the rest of a break's bookkeeping.
  std::array<Candidate, 4> candidates{};
  for (std::size_t s = 0; s < count; sums.add(items[s]), ++s) {
    const Item& item = items[s];
    bool legal = false;
    std::int64_t breakWidth = 0;
    std::int64_t penalty = 0;
    bool flagged = false;
    if (item.kind == ItemKind::Glue) {
      legal = s > 0 && isBox(items[s - 1]);
    } else if (item.kind == ItemKind::Penalty) {
      legal = item.stretchOrPenalty <= 9999 && (!item.flag || parameters.flaggedBreaksAllowed);
      breakWidth = item.width;
      penalty = item.stretchOrPenalty;
      flagged = item.flag;
    }
    if (!legal) continue;

    for (Candidate& candidate : candidates) candidate.present = false;
    const std::int64_t endHang = entry(shape.endHangs, static_cast<std::int64_t>(s));
    const bool forced = penalty <= kForcedBreak && item.kind == ItemKind::Penalty;
    std::int64_t penaltyDemerits = 0;
    if (penalty > 0) {
      penaltyDemerits = square(penalty);
    } else if (penalty > kForcedBreak) {
      penaltyDemerits = -square(penalty);
    }
    const std::int64_t width = sums.width + breakWidth;
    const std::int64_t looseDemerits =
        penaltyDemerits >= 0 ? add(looseFloor, penaltyDemerits) : subtract(looseFloor, -penaltyDemerits);
    const std::int64_t edge = width - endHang;
    // Every active line has no fill and no negative stretch: fills and stretch before a node
    // grow with its position, and the newest node's come before this break.
    const bool looseSkips = stretchGrows && head < active.size() && active[head].before.fills == sums.fills &&
                            active.back().before.fills == sums.fills && active.back().before.stretch <= sums.stretch;
    // Most lines the last pass weighs are far too loose, from nodes a word or two back. Once a
    // very loose candidate is in hand, one past the ratio limit whose least possible total can't
    // beat it is passed over without working out its cost, with three comparisons.
    std::int64_t skipKey = kMax, skipTotal = kMax;
    const std::int64_t breakKey = looseSkips ? scaledSum(width - endHang, sums.stretch, kMax) : kMax;
    // A line past the ratio limit adds at least looseDemerits: from a node whose total is above
    // this, its candidate would pass the bound and start no node.
    std::int64_t boundTotal = kMax;
    if (breakKey != kMax && bound != kMax) boundTotal = subtract(bound, looseDemerits);
    auto noteVeryLoose = [&](std::int64_t total) {
      if (breakKey == kMax) return;
      // add(x, looseDemerits) >= total holds for every x from total - looseDemerits on.
      std::int64_t least;
      if (__builtin_sub_overflow(total, looseDemerits, &least)) {
        if (looseDemerits < 0) {  // past the largest total: nothing to skip by
          skipKey = kMax;
          return;
        }
        least = kMin;
      }
      skipKey = breakKey;
      skipTotal = least;
    };
    // A break that fills its line: what a line ending at the next break instead adds to it.
    // Only a break the line could end at counts: where this one fits, no last resort may end
    // the line, and a hyphen only in a pass that takes hyphens.
    bool laterBreak = false;
    std::int64_t laterWidth = 0, laterShrink = 0, laterEndHang = 0;
    if (item.kind == ItemKind::Penalty && item.fills) {
      for (std::size_t t = s + 1; t < count; ++t) {
        const Item& at = items[t];
        if (at.kind == ItemKind::Penalty
                ? at.stretchOrPenalty <= 9999 && at.lastResort == 0 && (!at.flag || parameters.flaggedBreaksAllowed)
                : at.kind == ItemKind::Glue && isBox(items[t - 1])) {
          laterBreak = true;
          if (at.kind == ItemKind::Penalty) laterWidth += at.width;
          laterEndHang = entry(shape.endHangs, static_cast<std::int64_t>(t));
          break;
        }
        if (at.kind == ItemKind::Penalty) continue;
        laterWidth += at.width;
        if (at.kind == ItemKind::Glue) laterShrink += at.shrink;
      }
      laterWidth -= breakWidth;
    }
    // Weighs the line from a to this break, keeping the best candidate of its class; answers
    // whether the line is overfull, which ends every line that could start at a.
    auto weigh = [&](Live& a) {
      // What the check below finds, for a line that is too short (reach past the break's edge)
      // and has no fill and no negative stretch.
      if (a.totalDemerits > boundTotal && a.looseKey > breakKey && a.reach > edge) {
        *pruned = true;
        return false;
      }
      if (a.looseKey > skipKey && a.reach > edge && a.totalDemerits >= skipTotal) return false;
      const std::int64_t target = a.reach - a.before.width + endHang;
      const std::int64_t natural = width - a.before.width;
      const std::int64_t stretch = sums.stretch - a.before.stretch;
      const std::int64_t shrink = sums.shrink - a.before.shrink;
      const std::int64_t fills = sums.fills - a.before.fills;
      const Cost line = everyLineFits
                            ? lastPassCost(target, natural, stretch, shrink, fills, parameters.linePenalty)
                            : boundedCost(target, natural, stretch, shrink, fills, ratioBound, parameters.tolerance,
                                          parameters.linePenalty);
      const bool laterFits =
          laterBreak && !line.overfull && (item.fills != filling::kUnstretched || stretch == 0) &&
          natural + laterWidth - shrink - laterShrink <= a.reach - a.before.width + laterEndHang;
      if (line.feasible && !laterFits && !(flagged && flaggedRunFull(a)) &&
          (item.lastResort == 0 || lastResortTier(a) >= item.lastResort)) {
        std::int64_t d = square(line.base);
        if (penaltyDemerits > 0) {
          d = add(d, penaltyDemerits);
        } else if (penaltyDemerits < 0) {
          d = subtract(d, -penaltyDemerits);
        }
        if (flagged && a.afterFlagged) d = add(d, parameters.flaggedDemerits);
        if ((a.distantClasses >> line.fitnessClass) & 1) d = add(d, parameters.fitnessDemerits);
        if (line.overfull) {
          const std::int64_t overflow = std::min(natural - shrink - target, kOverflowPixelsWeighed);
          d = add(d, add(kOverfullDemerits, overflow * kOverflowPixelDemerits));
        }
        const std::int64_t total = add(a.totalDemerits, d);
        Candidate& slot = candidates[line.fitnessClass];
        if (!slot.present || total < slot.total) {
          slot = {true, total, a.node, static_cast<std::uint8_t>(flagged ? a.flaggedRun + 1 : 0)};
          if (&slot == candidates.data()) noteVeryLoose(total);
        }
      }
      return line.overfull;
    };
    // Nodes that stay are packed in order; those that leave first (the oldest, whose lines are
    // longest) move the start of the list instead, so the rest need no copying.
    std::size_t start = head, kept = head;
    Live* const lives = active.data();  // weighing changes no node: the list's size stays in hand
    const std::size_t lifeEnd = active.size();
    for (std::size_t k = head; k < lifeEnd; ++k) {
      const bool ends = weigh(lives[k]) || forced;
      if (!ends) {
        if (kept != k) lives[kept] = lives[k];
        ++kept;
      } else if (kept == start) {
        start = kept = k + 1;
      }
    }
    active.resize(kept);
    head = start;
    if (head >= 256 && head * 2 >= active.size()) {
      active.erase(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(head));
      head = 0;
    }
    if (std::none_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.present; })) {
      if (head == active.size()) return std::nullopt;
      continue;
    }

    // The next line starts at the first box after the break, or at a forced break two on.
    Totals before = sums;
    before.add(item);
    std::size_t next = s + 1;
    for (; next < count && !isBox(items[next]) && !(isForced(items[next]) && next >= s + 2); ++next) {
      before.add(items[next]);
    }
    bool saturated = false;  // a node made here has the largest total
    for (const Candidate& candidate : candidates) {
      if (!candidate.present) continue;
      const std::int64_t line = nodes[candidate.node].line + 1;
      // A candidate that another of this break beats by more than the fitness demerits, with
      // no longer run of flagged lines and the same widths ahead, can never win: every later
      // line from either fits alike, so the other is always chosen first. Leaving it out
      // keeps the active list short without changing any choice.
      const bool dominated = prunable && candidate.total < kSafeTotal &&
                             std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& other) {
                               return other.present && &other != &candidate &&
                                      other.flaggedRun <= candidate.flaggedRun &&
                                      widthIndex(nodes[other.node].line + 1) == widthIndex(line) &&
                                      add(other.total, parameters.fitnessDemerits) < candidate.total;
                             });
      if (dominated) continue;
      if (candidate.total > bound) {
        *pruned = true;
        continue;
      }
      Node node;
      node.position = static_cast<std::int64_t>(s);
      node.line = line;
      node.totalDemerits = candidate.total;
      node.previous = static_cast<std::int64_t>(candidate.node);
      node.fitnessClass = static_cast<std::uint8_t>(&candidate - candidates.data());
      node.flaggedRun = candidate.flaggedRun;
      activate(node, before, next);
      saturated = saturated || node.totalDemerits == kMax;
    }
    // Totals that only grow, every one at the largest value: each way through the rest ends
    // there too, and the paragraph gets no breaks, so the rest is not weighed.
    if (saturated && totalsOnlyGrow &&
        std::all_of(active.begin() + static_cast<std::ptrdiff_t>(head), active.end(),
                    [](const Live& live) { return live.totalDemerits == kMax; })) {
      return std::nullopt;
    }
  }

  auto& remaining = room.remaining;
  remaining.resize(active.size() - head);
  std::transform(active.begin() + static_cast<std::ptrdiff_t>(head), active.end(), remaining.begin(), [](const Live& live) { return live.node; });
  const auto best = bestFinalNode(remaining, nodes, static_cast<std::int64_t>(count) - 1);
  if (!best) return std::nullopt;
  // A total at the largest value tells one way from another no more: past it a line beyond
  // its width costs no more than one that fits, as happens on a paragraph of many hundred
  // lines that can't stretch. No choice was made.
  if (nodes[*best].totalDemerits == kMax) return std::nullopt;
  std::vector<std::size_t> breaks;
  breaks.reserve(static_cast<std::size_t>(nodes[*best].line));
  for (std::int64_t at = static_cast<std::int64_t>(*best); at >= 0 && nodes[static_cast<std::size_t>(at)].position >= 0;
       at = nodes[static_cast<std::size_t>(at)].previous) {
    breaks.push_back(static_cast<std::size_t>(nodes[static_cast<std::size_t>(at)].position));
  }
  std::reverse(breaks.begin(), breaks.end());
  return breaks;
}

// Whether no line adds negative demerits, so a total only grows along a paragraph.
bool demeritsOnlyGrow(std::span<const Item> items, const Parameters& parameters) {
  return parameters.flaggedDemerits >= 0 && parameters.fitnessDemerits >= 0 &&
         std::none_of(items.begin(), items.end(), [](const Item& item) {
           return item.kind == ItemKind::Penalty && item.stretchOrPenalty < 0 && item.stretchOrPenalty > kForcedBreak;
         });
}

}  // namespace

std::optional<std::vector<std::size_t>> totalFit(std::span<const Item> items, const Shape& shape,
                                                 const Parameters& parameters) {
  if (items.empty()) return std::vector<std::size_t>{};
  // In the pass that takes every line most nodes carry totals far above the best paragraph's,
  // so they can never be on its way. When totals only grow, nodes above a bound are left out:
  // every node within it is made exactly as without the bound, so a paragraph found within it
  // is the one the full search finds. None found within it, the bound is raised.
  const bool totalsOnlyGrow = demeritsOnlyGrow(items, parameters);
  if (parameters.tolerance >= 10000 && totalsOnlyGrow) {
    for (int power = 24; power < 62; power += 2) {
      const std::int64_t bound = std::int64_t{1} << power;
      bool pruned = false;
      auto breaks = breakWithin(items, shape, parameters, totalsOnlyGrow, bound, &pruned);
      if (breaks || !pruned) return breaks;
    }
  }
  bool pruned = false;
  return breakWithin(items, shape, parameters, totalsOnlyGrow, kMax, &pruned);
}

}  // namespace vesk::engine::linebreak
