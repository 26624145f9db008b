/*
 * Answers what a reader's sync plan means for each book. gather() folds the reader's copies, the
 * plan's lists and the waiting books into one Facts per book, and Facts::status() ranks those
 * facts into a single state. The facts are found by book id or by position in a table shared
 * between forecasts, and they are a snapshot: changing the plan afterwards needs another
 * buildLookups(). CopyStates carries the same facts without the plan, and the default forecaster
 * methods build on forecast().
 */
#include "vesk/library/reader_forecast.h"

#include "vesk/library/device_profile.h"
#include "vesk/library/hash_helpers.h"
#include "vesk/library/library_snapshot.h"

#include <algorithm>

namespace vesk::library {
namespace {

bool onReader(const DeviceBook& book) { return book.committed || book.present; }

}  // namespace

int ReaderForecast::Plan::removalCount() const {
  int count = static_cast<int>(removeHandCopies.size());
  // With one hand copy and three copies in `remove`, one of them listed in `earlier`, the count is
  // 1 + 2 = 3.
  for (const DeviceBook& copy : remove)
    if (!earlier.contains(copy.id)) ++count;
  return count;
}

bool ReaderForecast::Plan::isUpdate(const Wanted& wanted, const std::vector<DeviceBook>& catalog) const {
  // Two ways to replace: a committed copy under the same reader book id, or an earlier copy under
  // another id that `earlier` maps to the same book.
  for (const DeviceBook& copy : catalog)
    if (copy.committed && copy.id == wanted.id) return true;
  for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
    if (it.value() == wanted.bookID) return true;
  return false;
}

// `slot` gives the facts for a book id, or null to skip the book. Its pointer is used at once and
// not kept, since a slot that appends to facts_ may move them. Flags are only raised here, so the
// caller must supply fresh facts.
template <class Slot>
void ReaderForecast::gather(Slot&& slot) {
  for (qsizetype i = 0; i < static_cast<qsizetype>(held.size()); ++i) {
    const DeviceBook& copy = held[static_cast<std::size_t>(i)];
    if (!onReader(copy)) continue;
    const auto book = bookOf.constFind(copy.id);
    if (book == bookOf.cend()) continue;
    // The first matching copy wins; later copies of the same book leave `held` alone.
    if (Facts* facts = slot(*book); facts && facts->held < 0) facts->held = i;
  }
  // Has to follow the loop above, because `removed` speaks of the copy that `held` points to. A
  // second copy of the book coming off doesn't mark it.
  if (!plan.remove.empty()) {
    QSet<QString> removed;
    for (const DeviceBook& copy : plan.remove) removed.insert(copy.id);
    for (Facts& facts : facts_)
      if (facts.held >= 0) facts.removed = removed.contains(held[static_cast<std::size_t>(facts.held)].id);
  }
  for (const Wanted& w : plan.keep)
    if (Facts* facts = slot(w.bookID)) facts->kept = true;
  for (const Wanted& w : plan.add)
    if (Facts* facts = slot(w.bookID)) facts->added = true;
  for (const Wanted& w : plan.notFitting)
    if (Facts* facts = slot(w.bookID)) facts->notFitting = true;
  for (const QString& id : waiting)
    if (Facts* facts = slot(id)) facts->waiting = true;
  indexed_ = true;
}

void ReaderForecast::buildLookups() {
  positions_.clear();
  facts_.clear();
  positions_.reserve(static_cast<qsizetype>(plan.keep.size() + plan.add.size() + plan.notFitting.size() + waiting.size()));
  // Numbers the books in the order they are first mentioned, so facts_ grows with positions_ and
  // holds mentioned books only.
  gather([this](const QString& id) {
    auto at = positions_.constFind(id);
    if (at == positions_.cend()) {
      at = positions_.insert(id, static_cast<qsizetype>(facts_.size()));
      facts_.emplace_back();
    }
    return &facts_[static_cast<std::size_t>(*at)];
  });
}

void ReaderForecast::buildLookups(const QHash<QString, qsizetype>& positions) {
  // Assigning a QHash shares its data instead of copying it, and indexedBy() recognizes the table
  // by that sharing. A change to either hash would detach it.
  positions_ = positions;
  facts_.assign(static_cast<std::size_t>(positions.size()), Facts{});
  gather([this](const QString& id) -> Facts* {
    const auto at = positions_.constFind(id);
    // Facts are sized by the number of entries, so a position outside 0 to size - 1 is skipped
    // rather than written out of bounds.
    if (at == positions_.cend() || *at < 0 || *at >= static_cast<qsizetype>(facts_.size())) return nullptr;
    return &facts_[static_cast<std::size_t>(*at)];
  });
}

std::optional<ReaderForecast::Status> ReaderForecast::status(const QString& bookId) const {
  // Without lookups the answer comes from an indexed copy, leaving this const object untouched.
  // That copies and gathers the whole forecast on each call, so build the lookups before asking
  // about many books. The recursion ends because gather() sets indexed_.
  if (!indexed_) {
    ReaderForecast indexed = *this;
    indexed.buildLookups();
    return indexed.status(bookId);
  }
  const auto at = positions_.constFind(bookId);
  if (at == positions_.cend()) return std::nullopt;
  return status(*at);
}

std::optional<ReaderForecast::Status> ReaderForecast::status(qsizetype position) const {
  // Also covers a forecast without lookups: facts_ is then empty and no position is in range.
  if (position < 0 || position >= static_cast<qsizetype>(facts_.size())) return std::nullopt;
  return facts_[static_cast<std::size_t>(position)].status(!plan.problems.empty());
}

void ReaderForecast::takeLookups(const QHash<QString, qsizetype>& positions, std::vector<Facts> facts) {
  positions_ = positions;
  facts_ = std::move(facts);
  indexed_ = true;
}

bool ReaderForecast::indexedBy(const QHash<QString, qsizetype>& positions) const {
  // Compares identity, not content: an equal table built separately answers false, which costs a
  // rebuild but avoids comparing every entry.
  return indexed_ && positions_.isSharedWith(positions) && facts_.size() == static_cast<std::size_t>(positions.size());
}

CopyStates ReaderForecast::copyStates() const { return {facts_, !plan.problems.empty(), preparing}; }

// The order of the tests is the ranking, as several facts can hold at once. A held copy that comes
// off beats the rest, and being merely held comes last. For an added book without plan problems,
// held = 0 gives update and held = -1 gives queued.
std::optional<ReaderForecast::Status> ReaderForecast::Facts::status(bool problems) const {
  const bool holds = held >= 0;
  if (holds && removed) return Status{CopyStatus::remove, {}};
  if (kept) return Status{CopyStatus::on, {}};
  if (added) {
    // Problems are checked only for copies to be sent; a kept copy has already answered `on`.
    if (problems) return Status{CopyStatus::attention, QStringLiteral("held back until its vesk is updated")};
    return Status{holds ? CopyStatus::update : CopyStatus::queued, {}};
  }
  if (notFitting) return Status{CopyStatus::attention, QStringLiteral("doesn\u2019t fit")};
  if (waiting) {
    // The old copy stays readable meanwhile, so the book counts as on the reader, with a note.
    if (holds) return Status{CopyStatus::on, QStringLiteral("a new copy is being prepared")};
    return Status{CopyStatus::preparing, {}};
  }
  if (holds) return Status{CopyStatus::on, {}};
  return std::nullopt;
}

bool CopyStates::mentions(qsizetype position) const {
  if (position < 0 || position >= static_cast<qsizetype>(facts.size())) return false;
  const ReaderForecast::Facts& f = facts[static_cast<std::size_t>(position)];
  // Mirrors the conditions of Facts::status() without building a Status. `removed` is left out
  // because it counts only together with a held copy. A fact that gains a state there must be
  // added here.
  return f.held >= 0 || f.kept || f.added || f.notFitting || f.waiting;
}

std::optional<ReaderForecast::Status> CopyStates::status(qsizetype position) const {
  if (position < 0 || position >= static_cast<qsizetype>(facts.size())) return std::nullopt;
  return facts[static_cast<std::size_t>(position)].status(problems);
}

// The pointers lead into snapshot.books, so the snapshot must outlive the result and its books
// must not move.
std::vector<const BookRecord*> booksForReaders(const LibrarySnapshot& snapshot) {
  struct Kept {
    qint64 since;  // on readers since, or added
    const BookRecord* book;
  };
  std::vector<Kept> kept;
  for (const BookRecord& book : snapshot.books)
    if (book.onReaders && !book.trashedAt)
      kept.push_back({(book.onReadersAt ? *book.onReadersAt : book.addedAt).toMSecsSinceEpoch(), &book});
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.since != b.since) return a.since > b.since;
    return a.book->id > b.book->id;
  });
  std::vector<const BookRecord*> books;
  books.reserve(kept.size());
  for (const Kept& k : kept) books.push_back(k.book);
  return books;
}

std::vector<ReaderForecast> ReaderForecaster::forecasts(const std::vector<Request>& requests, const HasPack& hasPack,
                                                       const LibrarySnapshot& snapshot, const CopyPlanner& copies) const {
  std::vector<ReaderForecast> all;
  all.reserve(requests.size());
  for (const Request& r : requests) all.push_back(forecast(r.readerId, r.books, r.caps, hasPack, snapshot, copies));
  return all;
}

std::vector<CopyStates> ReaderForecaster::copyStates(const std::vector<Request>& requests, const HasPack& hasPack,
                                                     const LibrarySnapshot& snapshot, const CopyPlanner& copies) const {
  std::vector<ReaderForecast> planned = forecasts(requests, hasPack, snapshot, copies);
  std::vector<CopyStates> states;
  states.reserve(planned.size());
  for (ReaderForecast& f : planned) {
    // Replaces whatever lookups the forecast came with, so that position i means the same book in
    // each returned CopyStates.
    f.buildLookups(copies.bookPositions());
    states.push_back(f.copyStates());
  }
  return states;
}

}  // namespace vesk::library
