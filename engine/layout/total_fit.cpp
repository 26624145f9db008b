#include "engine/layout/total_fit.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vesk::engine::linebreak {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kOverfullDemerits = 2305843009213693951;  // 2^61 - 1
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

struct Candidate {
  bool present = false;
  std::int64_t total = 0;
  std::size_t node = 0;
  std::uint8_t flaggedRun = 0;
};

}  // namespace

LineFit fitLine(std::int64_t target, std::int64_t natural, std::int64_t stretch, std::int64_t shrink,
                std::int64_t fills) {
  if (target > natural) {
    if (fills > 0) return {0, 2, false};
    const std::int64_t st = std::min<std::int64_t>(stretch, std::numeric_limits<std::int32_t>::max());
    if (st < 1) return {10000, 0, false};
    const std::int64_t r = (target - natural) * 1000 / st;
    if (r > kRatioLimit) return {10000, 0, false};
    const std::int32_t b = cubeBadness(r);
    return {b, static_cast<std::uint8_t>(b > 99 ? 0 : b <= 12 ? 2 : 1), false};
  }
  if (target == natural) return {0, 2, false};
  if (natural - shrink > target) return {10000, 3, true};
  if (shrink < 1) return {10000, 3, false};
  const std::int64_t r = (natural - target) * 1000 / shrink;
  if (r > kRatioLimit) return {10000, 3, false};
  const std::int32_t b = cubeBadness(r);
  return {b, static_cast<std::uint8_t>(b > 12 ? 3 : 2), false};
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

std::optional<std::vector<std::size_t>> totalFit(std::span<const Item> items, const Shape& shape,
                                                 const Parameters& parameters) {
  const std::size_t count = items.size();
  if (count == 0) return std::vector<std::size_t>{};

  // Prefix sums of width, stretch, shrink and fills of items 0 .. i - 1.
  std::vector<std::int64_t> sumWidth(count + 1), sumStretch(count + 1), sumShrink(count + 1), sumFills(count + 1);
  for (std::size_t i = 0; i < count; ++i) {
    const Item& item = items[i];
    const bool glue = item.kind == ItemKind::Glue;
    sumWidth[i + 1] = sumWidth[i] + (item.kind == ItemKind::Penalty ? 0 : item.width);
    sumStretch[i + 1] = sumStretch[i] + (glue ? item.stretchOrPenalty : 0);
    sumShrink[i + 1] = sumShrink[i] + (glue ? item.shrink : 0);
    sumFills[i + 1] = sumFills[i] + (glue && item.flag ? 1 : 0);
  }
  auto sumsAt = [&](Node& node, std::size_t at) {
    node.width = sumWidth[at];
    node.stretch = sumStretch[at];
    node.shrink = sumShrink[at];
    node.fills = sumFills[at];
  };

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

  std::vector<Node> nodes;
  nodes.reserve(2 * count + 8);  // at most four per break, rarely more than two
  Node start;
  sumsAt(start, first);
  nodes.push_back(start);
  std::vector<std::size_t> active{0};

  auto lineWidth = [&](std::int64_t line) -> std::int64_t {
    if (shape.lineWidths.empty()) return 0;
    const auto last = static_cast<std::int64_t>(shape.lineWidths.size()) - 1;
    return shape.lineWidths[static_cast<std::size_t>(std::min(line, last))];
  };

  for (std::size_t s = 0; s < count; ++s) {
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

    std::array<Candidate, 4> candidates{};
    const std::int64_t endHang = entry(shape.endHangs, static_cast<std::int64_t>(s));
    const bool forced = penalty <= kForcedBreak && item.kind == ItemKind::Penalty;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < active.size(); ++k) {
      const std::size_t index = active[k];
      const Node& a = nodes[index];
      const std::int64_t startHang = a.position < 0 ? shape.firstStartHang : entry(shape.startHangs, a.position);
      const std::int64_t target = lineWidth(a.line) + startHang + endHang;
      const std::int64_t natural = sumWidth[s] - a.width + breakWidth;
      const std::int64_t stretch = sumStretch[s] - a.stretch;
      const LineFit fit = fitLine(target, natural, stretch, sumShrink[s] - a.shrink, sumFills[s] - a.fills);

      bool feasible = fit.overfull ? parameters.tolerance > 9999 : fit.badness <= parameters.tolerance;
      if (flagged && a.flaggedRun >= parameters.consecutiveFlaggedLimit) feasible = false;
      if (feasible) {
        std::int64_t base = fit.badness + parameters.linePenalty;
        if (parameters.tolerance >= 10000 && fit.badness >= 10000 && !fit.overfull && target > natural) {
          // Very loose lines keep growing in cost past badness 10000.
          const std::int64_t st = std::max<std::int64_t>(std::min<std::int64_t>(stretch, std::numeric_limits<std::int32_t>::max()), 1);
          const std::int64_t r = std::min<std::int64_t>((target - natural) * 1000 / st, 1000000);
          const std::int64_t e = std::min<std::int64_t>(((r / 10) * r / 1000) * r / 1000, 100000000);
          base = std::max<std::int64_t>(e, 10000) + parameters.linePenalty;
        }
        std::int64_t d = square(base);
        if (penalty > 0) {
          d = add(d, square(penalty));
        } else if (penalty > kForcedBreak) {
          d = subtract(d, square(penalty));
        }
        if (flagged && a.position >= 0) {
          const Item& previous = items[static_cast<std::size_t>(a.position)];
          if (previous.kind == ItemKind::Penalty && previous.flag) d = add(d, parameters.flaggedDemerits);
        }
        if (std::abs(static_cast<int>(fit.fitnessClass) - static_cast<int>(a.fitnessClass)) > 1) {
          d = add(d, parameters.fitnessDemerits);
        }
        if (fit.overfull) d = add(d, kOverfullDemerits);
        const std::int64_t total = add(a.totalDemerits, d);
        Candidate& slot = candidates[fit.fitnessClass];
        if (!slot.present || total < slot.total) {
          slot = {true, total, index, static_cast<std::uint8_t>(flagged ? a.flaggedRun + 1 : 0)};
        }
      }
      // An overfull line or a forced break ends every line that could start at a.
      if (!fit.overfull && !forced) active[kept++] = index;
    }
    active.resize(kept);

    // The next line starts at the first box after the break, or at a forced break two on.
    std::size_t next = count;
    for (std::size_t j = s + 1; j < count; ++j) {
      if (isBox(items[j]) || (isForced(items[j]) && j >= s + 2)) {
        next = j;
        break;
      }
    }
    for (const Candidate& candidate : candidates) {
      if (!candidate.present) continue;
      Node node;
      node.position = static_cast<std::int64_t>(s);
      node.line = nodes[candidate.node].line + 1;
      sumsAt(node, next);
      node.totalDemerits = candidate.total;
      node.previous = static_cast<std::int64_t>(candidate.node);
      node.fitnessClass = static_cast<std::uint8_t>(&candidate - candidates.data());
      node.flaggedRun = candidate.flaggedRun;
      active.push_back(nodes.size());
      nodes.push_back(node);
    }
    if (active.empty()) return std::nullopt;
  }

  const auto best = bestFinalNode(active, nodes, static_cast<std::int64_t>(count) - 1);
  if (!best) return std::nullopt;
  std::vector<std::size_t> breaks;
  for (std::int64_t at = static_cast<std::int64_t>(*best); at >= 0 && nodes[static_cast<std::size_t>(at)].position >= 0;
       at = nodes[static_cast<std::size_t>(at)].previous) {
    breaks.push_back(static_cast<std::size_t>(nodes[static_cast<std::size_t>(at)].position));
  }
  std::reverse(breaks.begin(), breaks.end());
  return breaks;
}

}  // namespace vesk::engine::linebreak
