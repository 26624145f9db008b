#include "vesk/sync/sync_planner.h"

#include "base/hex.h"
#include "base/little_endian.h"

#include <QHash>

#include <algorithm>

namespace vesk::sync::SyncPlanner {
namespace {

constexpr std::uint32_t transactionCatalog = 1u << 0;
constexpr std::uint32_t boundedSnapshots = 1u << 1;
constexpr std::uint32_t currentPacks = 1u << 3;
constexpr std::uint32_t deletesHandCopies = 1u << 6;
constexpr std::int64_t catalogCap = 128;

bool hasFlag(const std::optional<ReaderCapabilities>& caps, std::uint32_t bit) {
  return caps && caps->features && (caps->features->flags & bit) != 0;
}

std::int64_t catalogLimit(const std::optional<ReaderCapabilities>& caps) {
  if (!caps) return catalogCap;
  if (hasFlag(caps, transactionCatalog)) return std::min(caps->features->maxBooks, catalogCap);
  // A single request: its 6-byte head, then 54 bytes per entry.
  std::int64_t limit = std::max<std::int64_t>(0, (caps->maxPayload - 6) / 54);
  limit = std::min(limit, catalogCap);
  if (caps->features && caps->features->maxBooks < catalogCap) limit = std::min(limit, caps->features->maxBooks);
  return limit;
}

void addProblem(Plan& plan, const QString& sentence) {
  if (std::find(plan.problems.begin(), plan.problems.end(), sentence) == plan.problems.end())
    plan.problems.push_back(sentence);
}

CatalogEntry entryOf(const DeviceBook& book) { return {book.id, book.size, book.hash}; }

}  // namespace

Plan plan(const std::vector<Wanted>& wanted, const std::vector<DeviceBook>& catalog, std::uint64_t free,
          const QSet<QString>& removals, const std::optional<ReaderCapabilities>& caps,
          const SameContent& sameContent) {
  Plan p;
  // Every id the reader lists → whether some wanted copy has it; the first committed book of each id.
  QHash<QString, bool> listedWanted;
  QHash<QString, const DeviceBook*> firstCommitted;
  listedWanted.reserve(static_cast<qsizetype>(catalog.size()));
  for (const DeviceBook& book : catalog) {
    listedWanted.insert(book.id, false);
    if (book.committed && !firstCommitted.contains(book.id)) firstCommitted.insert(book.id, &book);
  }

  QSet<QString> wantedIds;
  wantedIds.reserve(static_cast<qsizetype>(wanted.size()));
  std::vector<const Wanted*> newBooks;
  newBooks.reserve(wanted.size());
  std::vector<std::pair<const Wanted*, const DeviceBook*>> updates;
  for (const Wanted& w : wanted) {
    wantedIds.insert(w.id);
    const auto listed = listedWanted.find(w.id);
    if (listed == listedWanted.end()) {
      newBooks.push_back(&w);
      continue;
    }
    *listed = true;
    const DeviceBook* held = firstCommitted.value(w.id);
    if (!held)
      newBooks.push_back(&w);
    else if (held->present && sameContent && sameContent(*held, w))
      p.keep.push_back(w);
    else
      updates.emplace_back(&w, held);
  }
  if (static_cast<std::size_t>(wantedIds.size()) < wanted.size())
    addProblem(p, QStringLiteral("Two editions of one book use the same reader book ID. Take one off readers."));
  auto isWanted = [&](const QString& id) { return listedWanted.value(id); };
  std::vector<const DeviceBook*> committed;
  for (const DeviceBook& book : catalog)
    if (book.committed) committed.push_back(&book);

  QSet<QString> removed;
  for (const DeviceBook* book : committed) {
    if (removals.contains(book->id) && !isWanted(book->id)) {
      p.remove.push_back(*book);
      removed.insert(book->id);
    }
  }
  for (const DeviceBook* book : committed) {
    if (isWanted(book->id) || removed.contains(book->id)) continue;
    (book->present ? p.preserved : p.dropped).push_back(*book);
  }
  for (const DeviceBook& book : catalog) {
    if (!book.handCopy || isWanted(book.id)) continue;
    (removals.contains(book.id) ? p.removeHandCopies : p.handCopies).push_back(book);
  }
  if (!p.removeHandCopies.empty() && caps && !hasFlag(caps, deletesHandCopies))
    addProblem(p, QStringLiteral("Update this reader\u2019s vesk or connect its card to remove books copied by hand."));

  const std::int64_t limit = catalogLimit(caps);
  std::uint64_t budget = free > reserveBytes ? free - reserveBytes : 0;
  std::int64_t freeSlots = limit - static_cast<std::int64_t>(p.preserved.size() + p.keep.size() + updates.size());
  std::uint64_t freed = 0;
  for (const DeviceBook& book : p.remove) freed += book.size;

  p.notFitting.reserve(updates.size() + newBooks.size());
  p.add.reserve(std::min<std::size_t>(updates.size() + newBooks.size(), std::size_t(catalogCap) * 2));
  for (const auto& [w, held] : updates) {
    if (budget < w->size) {
      p.notFitting.push_back(*w);
      (held->present ? p.preserved : p.dropped).push_back(*held);
      continue;
    }
    p.add.push_back(*w);
    freed += held->size;
    budget -= w->size;
  }
  for (const Wanted* w : newBooks) {
    if (budget < w->size || freeSlots < 1) {
      p.notFitting.push_back(*w);
      continue;
    }
    p.add.push_back(*w);
    --freeSlots;
    budget -= w->size;
  }

  for (const DeviceBook& book : p.preserved) p.entries.push_back(entryOf(book));
  for (const Wanted& w : p.keep) p.entries.push_back(entryOf(*firstCommitted.value(w.id)));
  for (const Wanted& w : p.add) p.entries.push_back({w.id, w.size, w.hash});

  if (caps && !p.add.empty()) {
    if (!hasFlag(caps, currentPacks))
      addProblem(p, QStringLiteral("Update this reader\u2019s vesk before sending: it can\u2019t read books prepared "
                                   "by this version of vesk. Its books have been kept."));
    for (const Wanted& w : p.add) {
      if (caps->fontSet < w.fontSet)
        addProblem(p, QStringLiteral("Update this reader\u2019s vesk before sending books prepared with newer type. "
                                     "Its books have been kept."));
      else if (w.geometry != caps->geometry)
        addProblem(p, QStringLiteral("A copy was prepared for another reader\u2019s screen. Prepare it for this "
                                     "reader before sending."));
    }
  }
  if (limit < static_cast<std::int64_t>(p.entries.size()))
    addProblem(p, QStringLiteral("This reader can safely hold %1 books; it lists %2. Its library will be kept as it is.")
                      .arg(limit)
                      .arg(p.entries.size()));
  const bool changes = !p.add.empty() || !p.remove.empty() || !p.removeHandCopies.empty() || !p.dropped.empty();
  if (caps && changes && !hasFlag(caps, boundedSnapshots) &&
      std::none_of(p.problems.begin(), p.problems.end(),
                   [](const QString& s) { return s.startsWith(QLatin1String("Update this reader")); }))
    addProblem(p, QStringLiteral("Update this reader\u2019s vesk before changing its library, so its reading places "
                                 "can be kept first."));

  for (const Wanted& w : p.add) p.bytesToSend += w.size;
  p.moreAfterCommit = !p.notFitting.empty() && freed != 0;
  return p;
}

std::optional<std::pair<std::int64_t, std::int64_t>> packHeader(std::span<const std::uint8_t> head,
                                                                 std::int64_t size, const QString& id,
                                                                 const std::optional<QString>& source) {
  if (head.size() < 64 || size < 1024) return std::nullopt;
  const std::uint8_t* b = head.data();
  if (b[0] != 'V' || b[1] != 'E' || b[2] != 'S' || b[3] != 'K') return std::nullopt;
  const std::uint16_t version = loadLE16(b + 4);
  if (version != 3 && version != 4) return std::nullopt;
  const QString sourceHex = QString::fromStdString(toHex(head.subspan(20, 32)));
  if (sourceHex.left(16) != id) return std::nullopt;
  if (source && sourceHex != *source) return std::nullopt;
  if (static_cast<std::int64_t>(loadLE32(b + 56)) != size) return std::nullopt;
  return std::make_pair(static_cast<std::int64_t>(loadLE16(b + 8)), static_cast<std::int64_t>(loadLE16(b + 14)));
}

}  // namespace vesk::sync::SyncPlanner
