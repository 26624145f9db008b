#pragma once

#include "vesk/core/reader_capabilities.h"
#include "vesk/library/reader_forecast.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vesk::sync {

// Decides what one sync changes on one reader. Pure functions of their arguments.
namespace SyncPlanner {

using Wanted = library::ReaderForecast::Wanted;
using Plan = library::ReaderForecast::Plan;
// Whether a copy the reader holds under the wanted id holds the wanted content.
using SameContent = std::function<bool(const DeviceBook& held, const Wanted& wanted)>;

// Room kept free on the reader's card while new copies are staged beside the old ones.
inline constexpr std::uint64_t reserveBytes = 2 * 1024 * 1024;

// `wanted` in priority order: who comes first gets the space when not everything fits.
Plan plan(const std::vector<Wanted>& wanted, const std::vector<DeviceBook>& catalog, std::uint64_t free,
          const QSet<QString>& removals, const std::optional<ReaderCapabilities>& caps,
          const SameContent& sameContent = {});

// The geometry and font set of a pack whose header is sound and names the expected book (and
// source, when given); none for a short, foreign, damaged or mismatched header.
std::optional<std::pair<std::int64_t, std::int64_t>> packHeader(std::span<const std::uint8_t> head,
                                                                 std::int64_t size, const QString& id,
                                                                 const std::optional<QString>& source = {});

}  // namespace SyncPlanner
}  // namespace vesk::sync
