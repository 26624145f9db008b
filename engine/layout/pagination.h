#pragma once

// Cuts the flow of one document or note into pages and builds each page of the edition.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/layout/page_flow.h"
#include "engine/pack/edition.h"

namespace vesk::engine {

// One page: (item index, y from the text area's top), in placing order.
struct PagePlacement {
  std::vector<std::pair<std::size_t, std::int32_t>> items;
};

struct PageGeometry {
  std::int32_t left = 0;
  std::int32_t top = 0;
};

namespace flow {

// A page record holds at most this many bytes besides its header.
inline constexpr std::int32_t kPageBudget = 4032;
// And at most this many link areas and paragraph extents each.
inline constexpr std::size_t kPageEntryLimit = 255;

std::vector<PagePlacement> paginate(std::span<const FlowItem> items, std::int32_t textHeight);

using LinkLookup = std::function<std::optional<EditionLinkRef>(std::uint32_t bookLink)>;

// The page's end position is left 0 for the layout driver.
Page buildPage(std::span<const FlowItem> items, const PagePlacement& placement, PageGeometry geometry,
               std::uint16_t chapter, const LinkLookup& links);
std::vector<Page> buildPages(std::span<const FlowItem> items, std::span<const PagePlacement> placements,
                             PageGeometry geometry, std::uint16_t chapter, const LinkLookup& links);

}  // namespace flow
}  // namespace vesk::engine
