#include "engine/layout/pagination.h"

#include <algorithm>
#include <deque>

#include "engine/pack/pack_format.h"

namespace vesk::engine::flow {

namespace {

const FlowLine* lineAt(std::span<const FlowItem> items, std::size_t i) { return std::get_if<FlowLine>(&items[i]); }

bool holdsItsPlace(const FlowItem& item) {
  const auto* picture = std::get_if<FlowPicture>(&item);
  return picture != nullptr && picture->holdsPlace;
}

// The last Line before index `before`, at or after `floor`, passing over gaps and pictures. A
// list's picture on the page ends the search: it is never put off, so the lines before it have
// on this page what they are kept with, and a break after it never pulls its number over.
std::optional<std::size_t> lineBefore(std::span<const FlowItem> items, std::size_t before, std::size_t floor) {
  for (std::size_t i = before; i-- > floor;) {
    if (lineAt(items, i) != nullptr) return i;
    if (holdsItsPlace(items[i])) return std::nullopt;
  }
  return std::nullopt;
}

// A line that draws nothing: a blank line of code.
bool isBlankLine(const FlowItem& item) {
  const auto* line = std::get_if<FlowLine>(&item);
  return line != nullptr && line->line.runs.empty();
}

bool keptWithNext(const FlowLine& line) { return line.keep || line.keepWithNext; }

// The first item of the run of lines kept with what follows, and gaps, that ends at `at`.
std::size_t keepRunStart(std::span<const FlowItem> items, std::size_t at, std::size_t floor) {
  std::size_t start = at;
  while (start > floor) {
    const FlowItem& item = items[start - 1];
    const auto* line = std::get_if<FlowLine>(&item);
    if (!(std::holds_alternative<FlowGap>(item) || (line != nullptr && keptWithNext(*line)))) break;
    --start;
  }
  return start;
}

// The first of the lines set apart directly before a list's picture: its item's number, which
// goes where the picture goes, whatever keeps the lines before it.
std::size_t numberStart(std::span<const FlowItem> items, std::size_t picture, std::size_t floor) {
  std::size_t start = picture;
  while (start > floor) {
    const FlowLine* line = lineAt(items, start - 1);
    if (line == nullptr || line->keep || !line->keepWithNext) break;
    --start;
  }
  return start;
}

// The most lines a page gives back to the next so as not to end on a hyphen.
constexpr std::size_t kHyphenLinesGivenBack = 2;

// Tracks what a page record will hold as items are placed, exactly as buildPage counts.
struct PageLoad {
  std::int32_t bytes = 24;
  std::size_t links = 0;
  std::size_t paragraphs = 0;
  // The last Line placed, for the byte budget, and the paragraph whose extent the next line
  // may extend; each only when its flag is set.
  bool hasLastParagraph = false;
  std::int32_t lastParagraph = 0;
  bool chainOpen = false;
  std::int32_t chainParagraph = 0;

  // What placing the item adds.
  struct Cost {
    std::int32_t bytes = 0;
    std::size_t links = 0;
    std::size_t paragraphs = 0;
  };
  Cost costOf(const FlowItem& item) const {
    Cost cost;
    if (const auto* line = std::get_if<FlowLine>(&item)) {
      for (const TextRun& run : line->line.runs) {
        cost.bytes += static_cast<std::int32_t>(run.text.size() + 2 * run.kerning.size() + 10);
      }
      cost.links = line->line.links.size();
      cost.bytes += static_cast<std::int32_t>(12 * cost.links);
      if (!hasLastParagraph || lastParagraph != line->paragraph) cost.bytes += 20;
      if (!line->keep && (!chainOpen || chainParagraph != line->paragraph)) cost.paragraphs = 1;
    } else {
      cost.bytes = 16;
    }
    return cost;
  }
  void add(const FlowItem& item, const Cost& cost) {
    bytes += cost.bytes;
    links += cost.links;
    paragraphs += cost.paragraphs;
    if (const auto* line = std::get_if<FlowLine>(&item)) {
      hasLastParagraph = true;
      lastParagraph = line->paragraph;
      chainOpen = !line->keep;
      chainParagraph = line->paragraph;
    } else if (std::holds_alternative<FlowPicture>(item)) {
      chainOpen = false;
    }
  }
};

}  // namespace

std::vector<PagePlacement> paginate(std::span<const FlowItem> items, std::int32_t textHeight) {
  std::vector<PagePlacement> pages;
  std::deque<std::size_t> waiting;
  const std::size_t count = items.size();
  std::size_t h = 0;

  while (h < count || !waiting.empty()) {
    PagePlacement page;
    PageLoad load;
    std::int32_t y = 0;
    bool placedWaiting = false;

    // 1. Pictures put off from earlier pages come first.
    while (!waiting.empty()) {
      const std::size_t picture = waiting.front();
      const std::int32_t height = itemHeight(items[picture]);
      if (y + height > textHeight && !page.items.empty()) break;
      page.items.emplace_back(picture, y);
      load.add(items[picture], load.costOf(items[picture]));
      y += height;
      waiting.pop_front();
      placedWaiting = true;
    }

    // 2. A page never starts with space, except the flow's own opening space, nor with a blank
    // line of code: the page's turn parts the code there as the blank line did.
    while (h < count && (std::holds_alternative<FlowGap>(items[h]) || isBlankLine(items[h])) &&
           !(h == 0 && pages.empty())) {
      ++h;
    }

    // 3. Filling.
    std::size_t e = h;
    bool full = false;
    bool endsAtHeldPicture = false;
    std::vector<std::size_t> deferredHere;
    while (e < count) {
      const FlowItem& item = items[e];
      const PageLoad::Cost cost = load.costOf(item);
      const bool overBudget = load.bytes + cost.bytes > kPageBudget || load.links + cost.links > kPageEntryLimit ||
                              load.paragraphs + cost.paragraphs > kPageEntryLimit;
      if (overBudget && !page.items.empty()) {
        full = true;
        break;
      }
      const std::int32_t height = itemHeight(item);
      const auto* picture = std::get_if<FlowPicture>(&item);
      if (picture != nullptr && picture->holdsPlace && y + height > textHeight && !page.items.empty()) {
        // The page ends before it, and its number goes over with it.
        full = true;
        endsAtHeldPicture = true;
        break;
      }
      if (picture != nullptr && y + height > textHeight && !page.items.empty()) {
        waiting.push_back(e);
        deferredHere.push_back(e);
        load.bytes += cost.bytes;
        ++e;
        continue;
      }
      const auto* line = std::get_if<FlowLine>(&item);
      const std::int32_t end = y + height + (line != nullptr ? line->overhang : 0);
      if (end > textHeight && !page.items.empty()) {
        full = true;
        break;
      }
      page.items.emplace_back(e, y);
      load.add(item, cost);
      y += height;
      if (line != nullptr && e + 1 < count && std::holds_alternative<FlowPicture>(items[e + 1])) y += line->overhang;
      ++e;
    }

    // 4. Breaking back: headings stay with what follows, no line stands alone.
    std::size_t b = e;
    if (full) {
      const std::size_t limit = placedWaiting ? h : h + 1;
      // The picture's own number goes over with it first; a heading above that can't follow stays.
      if (endsAtHeldPicture && numberStart(items, e, h) >= limit) b = numberStart(items, e, h);
      for (int pass = 0; pass < 4; ++pass) {
        const auto last = lineBefore(items, b, h);
        if (!last) break;
        const FlowLine& line = *lineAt(items, *last);
        std::size_t next = b;
        if (keptWithNext(line)) {
          next = keepRunStart(items, *last, h);
        } else if (line.lineIndex + 1 >= line.lineCount) {
          // A heading is never followed by just a one-line paragraph at a page's foot; a term
          // asks only for its definition's first line, which it has.
          const auto before = lineBefore(items, *last, h);
          if (!before || !lineAt(items, *before)->keep) break;
          next = keepRunStart(items, *before, h);
        } else {
          std::size_t first = *last;
          while (true) {
            const auto earlier = lineBefore(items, first, h);
            if (!earlier || *earlier + 1 != first) break;
            const FlowLine& candidate = *lineAt(items, *earlier);
            if (candidate.keep || candidate.paragraph != line.paragraph || candidate.lineIndex + 1 != lineAt(items, first)->lineIndex) break;
            first = *earlier;
          }
          const std::size_t on = line.lineIndex - lineAt(items, first)->lineIndex + 1u;
          const std::size_t rest = static_cast<std::size_t>(line.lineCount) - line.lineIndex - 1u;
          if (rest == 1) {
            next = on > 2 ? *last : first;
          } else if (on == 1) {
            next = first;
          } else if (on >= 3 && line.line.hyphenated) {
            // The page ends on the nearest line before that is not hyphenated, giving back at
            // most kHyphenLinesGivenBack lines and keeping two of the paragraph; when none is,
            // the page keeps its lines: a shorter page ending on a hyphen gains nothing.
            std::size_t end = *last;
            std::size_t given = 1;
            const FlowLine* ending = lineAt(items, end - 1);
            while (ending != nullptr && ending->line.hyphenated && given < kHyphenLinesGivenBack && on - given > 2) {
              --end;
              ++given;
              ending = lineAt(items, end - 1);
            }
            if (ending == nullptr || ending->line.hyphenated) break;
            next = end;
          } else {
            break;
          }
        }
        if (next == b || next < limit) break;
        b = next;
      }
      std::erase_if(page.items, [&](const auto& placed) { return placed.first >= b && placed.first < e; });
      std::erase_if(waiting, [&](std::size_t picture) { return picture >= b && picture < e; });
    }

    // 5. An empty page takes the next item whatever its height.
    if (page.items.empty()) {
      if (h >= count) break;
      page.items.emplace_back(h, 0);
      b = h + 1;
      std::erase_if(waiting, [&](std::size_t picture) { return picture == h; });
    }
    h = b;
    pages.push_back(std::move(page));
  }
  return pages;
}

Page buildPage(std::span<const FlowItem> items, const PagePlacement& placement, PageGeometry geometry,
               std::uint16_t chapter, const LinkLookup& links) {
  auto clamp16 = [](std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); };
  auto clampU16 = [](std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 1, 65535)); };
  Page page;
  page.chapter = chapter;
  // A page's items are taken at their number: every line of every layout passes through here.
  std::size_t itemCount = 0;
  for (const auto& placed : placement.items) {
    if (const auto* flowLine = std::get_if<FlowLine>(&items[placed.first])) {
      itemCount += flowLine->line.runs.size();
    } else if (std::holds_alternative<FlowPicture>(items[placed.first])) {
      ++itemCount;
    }
  }
  page.items.reserve(itemCount);
  bool started = false;
  bool chainOpen = false;
  std::int32_t chainParagraph = 0;
  for (const auto& [index, y] : placement.items) {
    const FlowItem& item = items[index];
    if (const auto* flowLine = std::get_if<FlowLine>(&item)) {
      const SetLine& line = flowLine->line;
      const std::int32_t baseline = geometry.top + y + flowLine->baseline;
      for (const TextRun& run : line.runs) {
        TextItem text;
        text.x = clamp16(geometry.left + run.x);
        text.y = clamp16(baseline + run.y);
        text.font = run.slot;
        // The setter ends a run before a space wider than this: a run left wider holds no space.
        text.spaceAdvance = static_cast<std::uint8_t>(std::clamp(run.spaceAdvance, 0, pack::display::kMaxSpaceAdvance));
        text.wideSpaces = run.wideSpaces;
        text.text = run.text;
        text.kerning = run.kerning;
        page.items.emplace_back(std::move(text));
      }
      for (const LinkArea& area : line.links) {
        const auto target = links ? links(area.link) : std::nullopt;
        if (!target) continue;
        page.links.push_back(PageLink{static_cast<std::uint16_t>(std::clamp(geometry.left + area.x, 0, 65535)),
                                      static_cast<std::uint16_t>(std::clamp(baseline + area.top, 0, 65535)),
                                      clampU16(area.width), clampU16(area.height), target->index, target->kind});
      }
      const std::int32_t bottom = baseline + std::max(line.descent, 0);
      if (flowLine->keep) {
        chainOpen = false;
      } else if (chainOpen && chainParagraph == flowLine->paragraph && !page.paragraphs.empty()) {
        PageParagraph& extent = page.paragraphs.back();
        extent.end = line.end;
        extent.height = clampU16(bottom - extent.y);
      } else {
        PageParagraph extent;
        extent.start = line.start;
        extent.end = line.end;
        const std::int32_t top = baseline - std::max(line.ascent, 0);
        extent.y = static_cast<std::uint16_t>(std::clamp(top, 0, 65535));
        extent.height = clampU16(bottom - extent.y);
        page.paragraphs.push_back(extent);
        chainOpen = true;
        chainParagraph = flowLine->paragraph;
      }
      if (flowLine->opening) page.flags |= 1;
      if (!started) {
        page.start = line.start;
        started = true;
      }
    } else if (const auto* picture = std::get_if<FlowPicture>(&item)) {
      page.items.emplace_back(ImageItem{clamp16(geometry.left + picture->x), clamp16(geometry.top + y), picture->image});
      page.flags |= 2;
      chainOpen = false;
      if (!started) {
        page.start = picture->position;
        started = true;
      }
    }
  }
  return page;
}

std::vector<Page> buildPages(std::span<const FlowItem> items, std::span<const PagePlacement> placements,
                             PageGeometry geometry, std::uint16_t chapter, const LinkLookup& links) {
  std::vector<Page> pages;
  pages.reserve(placements.size());
  for (const PagePlacement& placement : placements) pages.push_back(buildPage(items, placement, geometry, chapter, links));
  return pages;
}

}  // namespace vesk::engine::flow
