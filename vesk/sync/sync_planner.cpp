/*
 * Compares the wanted copies with a reader's catalog and decides what to add, keep, remove or
 * leave, and which problems stand in the way. WantedIds maps reader book ids to positions in the
 * wanted list, outline() does the deciding on those positions alone, and filled() turns the
 * positions into copies for plan() and planOf(). The reader's limits, its free space and its
 * feature flags shape the result. packHeader() stands apart and reads what a prepared pack says
 * about itself.
 */
#include "vesk/sync/sync_planner.h"

#include "base/hex.h"
#include "base/little_endian.h"

#include <QHash>

#include <algorithm>
#include <type_traits>

namespace vesk::sync::SyncPlanner {
namespace {

constexpr std::uint32_t transactionCatalog = 1u << 0;
constexpr std::uint32_t boundedSnapshots = 1u << 1;
constexpr std::uint32_t currentPacks = 1u << 3;
constexpr std::uint32_t deletesHandCopies = 1u << 6;
constexpr std::int64_t catalogCap = 128;

// Unknown capabilities or missing features read as a flag not set. Callers that would complain
// about a missing flag therefore test caps first, so an unknown reader raises no such problem.
bool hasFlag(const std::optional<ReaderCapabilities>& caps, std::uint32_t bit) {
  return caps && caps->features && (caps->features->flags & bit) != 0;
}

// The most books the reader's catalog may list, never above catalogCap. With transactionCatalog
// the payload size doesn't matter; without it the whole catalog must fit one request. A maxPayload
// of 4096 gives (4096 - 6) / 54 = 75 entries, and a maxBooks of 50 would lower that to 50.
std::int64_t catalogLimit(const std::optional<ReaderCapabilities>& caps) {
  if (!caps) return catalogCap;
  if (hasFlag(caps, transactionCatalog)) return std::min(caps->features->maxBooks, catalogCap);
  // A single request: its 6-byte head, then 54 bytes per entry.
  std::int64_t limit = std::max<std::int64_t>(0, (caps->maxPayload - 6) / 54);
  limit = std::min(limit, catalogCap);
  if (caps->features && caps->features->maxBooks < catalogCap) limit = std::min(limit, caps->features->maxBooks);
  return limit;
}

// Sentences are compared word for word, so a problem found for twenty copies is still shown once.
void addProblem(Plan& plan, const QString& sentence) {
  if (std::find(plan.problems.begin(), plan.problems.end(), sentence) == plan.problems.end())
    plan.problems.push_back(sentence);
}

CatalogEntry entryOf(const DeviceBook& book) { return {book.id, book.size, book.hash}; }

}  // namespace

template <class Id>
void WantedIds::index(std::size_t count, Id&& id) {
  // Entries with the same id form a chain in rising position order. For the ids a, b, a, a, first_
  // holds a at 0 and b at 1, and next_ becomes 2, none, 3, none.
  next_.assign(count, none);
  first_.reserve(static_cast<qsizetype>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const auto at = first_.constFind(id(i));
    if (at == first_.cend()) {
      first_.insert(id(i), i);
      continue;
    }
    repeated_ = true;
    std::size_t last = *at;
    while (next_[last] != none) last = next_[last];
    next_[last] = i;
  }
}

WantedIds::WantedIds(const std::vector<Wanted>& wanted) {
  index(wanted.size(), [&](std::size_t i) -> const QString& { return wanted[i].id; });
}

WantedIds::WantedIds(const std::vector<QString>& ids) {
  index(ids.size(), [&](std::size_t i) -> const QString& { return ids[i]; });
}

// Keeps a pointer to all, which must outlive this object and stay where it is. It must also be an
// index of its own, not one made by this constructor, because positions() reads its first_ and
// next_ directly.
WantedIds::WantedIds(const WantedIds& all, std::vector<std::size_t> taken) : all_(&all), taken_(std::move(taken)) {
  // Only the longer list's repeated ids can repeat here.
  for (std::size_t p = 0; p < all.next_.size() && !repeated_; ++p) {
    if (all.next_[p] == none || p >= taken_.size() || taken_[p] == none) continue;
    // The rest of the chain is searched, not just the next entry, since that one may not be taken.
    // For ids a, a, a with taken 0, none, 1, the repeat shows only at the third.
    for (std::size_t q = all.next_[p]; q != none && !repeated_; q = all.next_[q])
      repeated_ = q < taken_.size() && taken_[q] != none;
  }
}

// Appends to out without clearing it; outline() counts on that to gather all matches in one list
// and to see from its growth whether an id matched.
void WantedIds::positions(const QString& id, std::vector<std::size_t>& out) const {
  const WantedIds& ids = all_ ? *all_ : *this;
  const auto at = ids.first_.constFind(id);
  if (at == ids.first_.cend()) return;
  for (std::size_t p = *at; p != none; p = ids.next_[p]) {
    if (!all_)
      out.push_back(p);
    else if (p < taken_.size() && taken_[p] != none)
      out.push_back(taken_[p]);
  }
}

// The ids must have been built for this same wanted list, since their positions index it directly.
// Every wanted position ends up in exactly one of add, keep and notFitting.
Outline outline(const std::vector<Wanted>& wanted, const WantedIds& ids, const std::vector<DeviceBook>& catalog,
                std::uint64_t free, const QSet<QString>& removals, const std::optional<ReaderCapabilities>& caps,
                const SameContent& sameContent) {
  Outline o;
  Plan& p = o.rest;
  // The first committed book of each id the reader lists, and the wanted copies it lists, found
  // from the catalog's side: a reader lists far fewer books than it may be sent.
  QHash<QString, const DeviceBook*> firstCommitted;
  firstCommitted.reserve(static_cast<qsizetype>(catalog.size()));
  std::vector<char> wantedIds(catalog.size());  // by catalog entry: whether some wanted copy has its id
  std::vector<std::size_t> listed;
  for (std::size_t c = 0; c < catalog.size(); ++c) {
    const DeviceBook& book = catalog[c];
    if (book.committed && !firstCommitted.contains(book.id)) firstCommitted.insert(book.id, &book);
    const std::size_t before = listed.size();
    ids.positions(book.id, listed);
    wantedIds[c] = listed.size() != before;
  }
  // Two catalog entries with one id, such as a committed book and a loose hand copy, name the same
  // positions twice. The walk below needs them rising and distinct, and so does the subtraction in
  // the reserve.
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());

  std::vector<std::size_t> newBooks;
  newBooks.reserve(wanted.size() - listed.size());
  std::vector<std::pair<std::size_t, const DeviceBook*>> updates;
  auto nextListed = listed.cbegin();
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (nextListed == listed.cend() || *nextListed != i) {
      newBooks.push_back(i);
      continue;
    }
    ++nextListed;
    const Wanted& w = wanted[i];
    // A copy listed only by an uncommitted entry has no held book and is treated as new. Without a
    // sameContent function nothing can be shown to match, so every held copy becomes an update.
    const DeviceBook* held = firstCommitted.value(w.id);
    if (!held)
      newBooks.push_back(i);
    else if (held->present && sameContent && sameContent(*held, w))
      o.keep.push_back(i);
    else
      updates.emplace_back(i, held);
  }
  if (ids.repeated())
    addProblem(p, QStringLiteral("Two editions of one book use the same reader book ID. Take one off readers."));
  std::vector<const DeviceBook*> committed;
  std::vector<char> committedWanted;
  for (std::size_t c = 0; c < catalog.size(); ++c)
    if (catalog[c].committed) {
      committed.push_back(&catalog[c]);
      committedWanted.push_back(wantedIds[c]);
    }

  QSet<QString> removed;
  for (std::size_t c = 0; c < committed.size(); ++c) {
    const DeviceBook* book = committed[c];
    // Being wanted wins over being in removals: such a book is kept or updated, not taken off.
    if (removals.contains(book->id) && !committedWanted[c]) {
      p.remove.push_back(*book);
      removed.insert(book->id);
    }
  }
  for (std::size_t c = 0; c < committed.size(); ++c) {
    const DeviceBook* book = committed[c];
    if (committedWanted[c] || removed.contains(book->id)) continue;
    (book->present ? p.preserved : p.dropped).push_back(*book);
  }
  // A hand copy the reader lists in its catalog is one of its committed books above: it goes
  // with the catalog, never deleted as a loose file, and is counted once.
  for (std::size_t c = 0; c < catalog.size(); ++c) {
    const DeviceBook& book = catalog[c];
    if (!book.handCopy || book.committed || wantedIds[c]) continue;
    (removals.contains(book.id) ? p.removeHandCopies : p.handCopies).push_back(book);
  }
  if (!p.removeHandCopies.empty() && caps && !hasFlag(caps, deletesHandCopies))
    addProblem(p, QStringLiteral("Update this reader\u2019s vesk or connect its card to remove books copied by hand."));

  const std::int64_t limit = catalogLimit(caps);
  // Space freed by removals and updates isn't added to the budget, because the old copies still
  // occupy it while the new ones are staged. With 10 MiB free the budget is 8 MiB; with 1 MiB it
  // is 0, and the comparison keeps the unsigned subtraction from wrapping.
  std::uint64_t budget = free > reserveBytes ? free - reserveBytes : 0;
  // Updates reuse their catalog entry, so they are counted here and not charged again when added.
  // Books to be removed aren't counted, which makes their slots available at once. The result is
  // negative when the reader already lists more than the limit.
  std::int64_t freeSlots = limit - static_cast<std::int64_t>(p.preserved.size() + o.keep.size() + updates.size());
  std::uint64_t freed = 0;
  for (const DeviceBook& book : p.remove) freed += book.size;

  o.notFitting.reserve(updates.size() + newBooks.size());
  // Updates take space before any new book, whatever their place in the wanted order. One that
  // doesn't fit leaves the present old copy listed rather than losing the book.
  for (const auto& [i, held] : updates) {
    const Wanted& w = wanted[i];
    if (budget < w.size) {
      o.notFitting.push_back(i);
      (held->present ? p.preserved : p.dropped).push_back(*held);
      continue;
    }
    o.add.push_back(i);
    freed += held->size;
    budget -= w.size;
  }
  for (const std::size_t i : newBooks) {
    const Wanted& w = wanted[i];
    // The loop goes on after a miss, so a smaller book further down can still fit: with 5 MiB
    // left, a 6 MiB book is passed over and a 4 MiB one after it is added.
    if (budget < w.size || freeSlots < 1) {
      o.notFitting.push_back(i);
      continue;
    }
    o.add.push_back(i);
    --freeSlots;
    budget -= w.size;
  }

  // The entries are the complete catalog after the sync, so a book missing from them is no longer
  // listed. Kept books use the size and hash the reader holds, not the wanted ones.
  for (const DeviceBook& book : p.preserved) p.entries.push_back(entryOf(book));
  for (const std::size_t i : o.keep) p.entries.push_back(entryOf(*firstCommitted.value(wanted[i].id)));
  for (const std::size_t i : o.add) p.entries.push_back({wanted[i].id, wanted[i].size, wanted[i].hash});

  if (caps && !o.add.empty()) {
    if (!hasFlag(caps, currentPacks))
      addProblem(p, QStringLiteral("Update this reader\u2019s vesk before sending: it can\u2019t read books prepared "
                                   "by this version of vesk. Its books have been kept."));
    for (const std::size_t i : o.add) {
      const Wanted& w = wanted[i];
      // The reader's font set may be newer than the copy's, but the geometry must match exactly.
      if (caps->fontSet < w.fontSet)
        addProblem(p, QStringLiteral("Update this reader\u2019s vesk before sending books prepared with newer type. "
                                     "Its books have been kept."));
      else if (w.geometry != caps->geometry)
        addProblem(p, QStringLiteral("A copy was prepared for another reader\u2019s screen. Prepare it for this "
                                     "reader before sending."));
    }
  }
  // New books stop at the free slots, so this arises when the books already there exceed the
  // limit, as with 80 preserved books and room for 75.
  if (limit < static_cast<std::int64_t>(p.entries.size()))
    addProblem(p, QStringLiteral("This reader can safely hold %1 books; it lists %2. Its library will be kept as it is.")
                      .arg(limit)
                      .arg(p.entries.size()));
  const bool changes = !o.add.empty() || !p.remove.empty() || !p.removeHandCopies.empty() || !p.dropped.empty();
  // Skipped when an update of the reader is already asked for. The test goes by how the sentence
  // begins, so rewording those problems means changing this prefix too.
  if (caps && changes && !hasFlag(caps, boundedSnapshots) &&
      std::none_of(p.problems.begin(), p.problems.end(),
                   [](const QString& s) { return s.startsWith(QLatin1String("Update this reader")); }))
    addProblem(p, QStringLiteral("Update this reader\u2019s vesk before changing its library, so its reading places "
                                 "can be kept first."));

  for (const std::size_t i : o.add) p.bytesToSend += wanted[i].size;
  // Something was left out and the commit frees bytes, so another pass afterwards may fit more.
  p.moreAfterCommit = !o.notFitting.empty() && freed != 0;
  return o;
}

namespace {

// Each wanted copy is named by at most one of the outline's lists, so a list the plan owns can
// be moved from.
template <class List>
Plan filled(Outline o, List&& wanted) {
  Plan p = std::move(o.rest);
  auto fill = [&](std::vector<Wanted>& out, const std::vector<std::size_t>& positions) {
    out.reserve(positions.size());
    for (const std::size_t i : positions) {
      // A const list, as from planOf(), is copied from; the list plan() owns is moved from and
      // must not be read afterwards.
      if constexpr (std::is_const_v<std::remove_reference_t<List>>)
        out.push_back(wanted[i]);
      else
        out.push_back(std::move(wanted[i]));
    }
  };
  fill(p.add, o.add);
  fill(p.keep, o.keep);
  fill(p.notFitting, o.notFitting);
  return p;
}

}  // namespace

Plan planOf(Outline outline, const std::vector<Wanted>& wanted) { return filled(std::move(outline), wanted); }

Plan plan(std::vector<Wanted> wanted, const std::vector<DeviceBook>& catalog, std::uint64_t free,
          const QSet<QString>& removals, const std::optional<ReaderCapabilities>& caps,
          const SameContent& sameContent) {
  const WantedIds ids(wanted);
  Outline o = outline(wanted, ids, catalog, free, removals, caps, sameContent);
  return filled(std::move(o), wanted);
}

// head may be just the first 64 bytes, while size is that of the whole pack and must equal the
// 32-bit length stored at offset 56. The 32 source bytes at offset 20 give 64 hex digits, of which
// the first 16 must be the book id. The pair returned is the geometry from offset 8 and the font
// set from offset 14.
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
