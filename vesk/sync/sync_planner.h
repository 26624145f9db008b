#pragma once

#include "vesk/core/reader_capabilities.h"
#include "vesk/library/reader_forecast.h"

#include <QHash>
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
Plan plan(std::vector<Wanted> wanted, const std::vector<DeviceBook>& catalog, std::uint64_t free,
          const QSet<QString>& removals, const std::optional<ReaderCapabilities>& caps,
          const SameContent& sameContent = {});

// The ids of one wanted list, looked up once however many readers are planned against it.
class WantedIds {
 public:
  static constexpr std::size_t none = std::size_t(-1);
  explicit WantedIds(const std::vector<Wanted>& wanted);
  // Over a list of ids alone.
  explicit WantedIds(const std::vector<QString>& ids);
  // Over a list that takes some entries of a longer one whose ids `all` holds: the entry at
  // position p of the longer list is at taken[p] of this one, or isn't taken (none). Lists
  // taken from one longer list share its ids.
  WantedIds(const WantedIds& all, std::vector<std::size_t> taken);

  // The positions of the entries with this id, in order.
  void positions(const QString& id, std::vector<std::size_t>& out) const;
  // Whether two entries share an id.
  bool repeated() const { return repeated_; }

 private:
  template <class Id>
  void index(std::size_t count, Id&& id);

  QHash<QString, std::size_t> first_;  // id → its first position
  std::vector<std::size_t> next_;      // by position: the next position with the same id, or none
  const WantedIds* all_ = nullptr;
  std::vector<std::size_t> taken_;
  bool repeated_ = false;
};

// A plan whose wanted copies are named by their position in the wanted list, so that readers
// planned against one list copy none of it.
struct Outline {
  std::vector<std::size_t> add, keep, notFitting;
  Plan rest;  // all but add, keep and notFitting
};
Outline outline(const std::vector<Wanted>& wanted, const WantedIds& ids, const std::vector<DeviceBook>& catalog,
                std::uint64_t free, const QSet<QString>& removals, const std::optional<ReaderCapabilities>& caps,
                const SameContent& sameContent = {});
// The plan an outline names, its wanted copies copied from the list it was made against.
Plan planOf(Outline outline, const std::vector<Wanted>& wanted);

// The geometry and font set of a pack whose header is sound and names the expected book (and
// source, when given); none for a short, foreign, damaged or mismatched header.
std::optional<std::pair<std::int64_t, std::int64_t>> packHeader(std::span<const std::uint8_t> head,
                                                                 std::int64_t size, const QString& id,
                                                                 const std::optional<QString>& source = {});

}  // namespace SyncPlanner
}  // namespace vesk::sync
