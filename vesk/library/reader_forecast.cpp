#include "vesk/library/reader_forecast.h"

#include "vesk/library/device_profile.h"
#include "vesk/library/hash_helpers.h"
#include "vesk/library/library_snapshot.h"

#include <algorithm>

namespace vesk::library {
namespace {

bool onReader(const DeviceBook& book) { return book.committed || book.present; }

}  // namespace

template <class Slot>
void ReaderForecast::gather(Slot&& slot) {
  QSet<QString> removed;
  for (const DeviceBook& copy : plan.remove) removed.insert(copy.id);
  for (qsizetype i = 0; i < static_cast<qsizetype>(held.size()); ++i) {
    const DeviceBook& copy = held[static_cast<std::size_t>(i)];
    if (!onReader(copy)) continue;
    const auto book = bookOf.constFind(copy.id);
    if (book == bookOf.cend()) continue;
    if (Facts* facts = slot(*book); facts && facts->held < 0) facts->held = i;
  }
  for (const Wanted& w : plan.keep)
    if (Facts* facts = slot(w.bookID)) facts->kept = true;
  for (const Wanted& w : plan.add)
    if (Facts* facts = slot(w.bookID)) facts->added = true;
  for (const Wanted& w : plan.notFitting)
    if (Facts* facts = slot(w.bookID)) facts->notFitting = true;
  for (const QString& id : waiting)
    if (Facts* facts = slot(id)) facts->waiting = true;
  removed_ = std::move(removed);
  indexed_ = true;
}

void ReaderForecast::buildLookups() {
  positions_.clear();
  facts_.clear();
  positions_.reserve(static_cast<qsizetype>(plan.keep.size() + plan.add.size() + plan.notFitting.size() + waiting.size()));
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
  positions_ = positions;
  facts_.assign(static_cast<std::size_t>(positions.size()), Facts{});
  gather([this](const QString& id) -> Facts* {
    const auto at = positions_.constFind(id);
    if (at == positions_.cend() || *at < 0 || *at >= static_cast<qsizetype>(facts_.size())) return nullptr;
    return &facts_[static_cast<std::size_t>(*at)];
  });
}

std::optional<ReaderForecast::Status> ReaderForecast::status(const QString& bookId) const {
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
  if (position < 0 || position >= static_cast<qsizetype>(facts_.size())) return std::nullopt;
  return status(facts_[static_cast<std::size_t>(position)]);
}

std::optional<ReaderForecast::Status> ReaderForecast::status(const Facts& f) const {
  const bool holds = f.held >= 0;
  if (holds && removed_.contains(held[static_cast<std::size_t>(f.held)].id))
    return Status{CopyStatus::remove, {}};
  if (f.kept) return Status{CopyStatus::on, {}};
  if (f.added) {
    if (!plan.problems.empty()) return Status{CopyStatus::attention, QStringLiteral("held back until its vesk is updated")};
    return Status{holds ? CopyStatus::update : CopyStatus::queued, {}};
  }
  if (f.notFitting) return Status{CopyStatus::attention, QStringLiteral("doesn\u2019t fit")};
  if (f.waiting) {
    if (holds) return Status{CopyStatus::on, QStringLiteral("a new copy is being prepared")};
    return Status{CopyStatus::preparing, {}};
  }
  if (holds) return Status{CopyStatus::on, {}};
  return std::nullopt;
}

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

ReaderForecast SimpleReaderForecaster::forecast(const QString& readerId, const std::vector<DeviceBook>& books,
                                                const ReaderCapabilities& caps, const HasPack& hasPack,
                                                const LibrarySnapshot& snapshot, const CopyPlanner& copies) const {
  std::vector<ReaderForecast> one = forecasts({Request{readerId, books, caps}}, hasPack, snapshot, copies);
  return std::move(one.front());
}

std::vector<ReaderForecast> SimpleReaderForecaster::forecasts(const std::vector<Request>& requests,
                                                              const HasPack& hasPack, const LibrarySnapshot& snapshot,
                                                              const CopyPlanner& copies) const {
  // What the walk over the books keeps for each reader.
  struct Planning {
    const Request* request;
    const ReaderRecord* row = nullptr;
    const DeviceProfile* model = nullptr;  // none: an unknown reader or model wants no books
    std::optional<PlannedCopy> defaultCopy;  // the copy of every book that takes the reader's default
    int defaultNumber = -1;
    std::vector<const DeviceBook*> heldAt;  // the reader's copy of each book's current source, by book position
    std::vector<std::pair<ReaderForecast::Wanted, const DeviceBook*>> toAdd;  // with the copy it replaces
    ReaderForecast f;
  };
  const auto& wantedBooks = copies.booksForReaders();
  std::vector<Planning> plans(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    Planning& p = plans[i];
    p.request = &requests[i];
    p.f.held = requests[i].books;
    p.f.bookOf = copies.bookOf();
    const auto row = std::find_if(snapshot.readers.begin(), snapshot.readers.end(),
                                  [&](const ReaderRecord& r) { return r.id == requests[i].readerId; });
    if (row == snapshot.readers.end()) continue;
    p.row = &*row;
    p.model = DeviceProfile::profile(row->profileId);
    if (!p.model) continue;
    // The copies on the reader now, the first of each reader book id, placed at the books whose
    // current source they are.
    QSet<QString> seen;
    for (const DeviceBook& copy : p.request->books) {
      if (!onReader(copy) || seen.contains(copy.id)) continue;
      seen.insert(copy.id);
      for (qsizetype position : copies.booksWithReaderBookId(copy.id)) {
        if (p.heldAt.empty()) p.heldAt.resize(snapshot.books.size());
        p.heldAt[static_cast<std::size_t>(position)] = &copy;
      }
    }
    p.toAdd.reserve(wantedBooks.size());
  }

  PlannedCopy own;
  for (const BookRecord* book : wantedBooks) {
    const bool usesDefault = copies.usesReaderDefault(*book);
    const std::size_t position = static_cast<std::size_t>(book - snapshot.books.data());
    for (Planning& p : plans) {
      if (!p.model) continue;
      const QString* key;
      int number;
      if (!usesDefault) {
        own = copies.copy(*book, *p.row, *p.model);
        key = &own.key;
        number = copies.keyNumber(own.key);
      } else {
        if (!p.defaultCopy) {
          p.defaultCopy = copies.copy(*book, *p.row, *p.model);
          p.defaultNumber = copies.keyNumber(p.defaultCopy->key);
        }
        key = &p.defaultCopy->key;
        number = p.defaultNumber;
      }
      if (const QString* job = copies.preparingJob(*book, *key)) p.f.preparing.insert(book->id, *job);

      const EditionRecord* edition = copies.edition(*book, number);
      if (!edition || !copies.packStored(*edition, hasPack)) {
        p.f.waiting.push_back(book->id);
        continue;
      }
      const DeviceBook* copy = p.heldAt.empty() ? nullptr : p.heldAt[position];
      ReaderForecast::Wanted wanted{book->id, copies.readerBookId(*book), book->title, edition->packSha256,
                                    static_cast<std::uint32_t>(edition->packSize)};
      if (copy && snapshot.holdsSameContent(copy->hash, *edition))
        p.f.plan.keep.push_back(std::move(wanted));
      else
        p.toAdd.emplace_back(std::move(wanted), copy);
    }
  }

  std::vector<ReaderForecast> all;
  all.reserve(plans.size());
  const QSet<QString> noBooks;
  for (Planning& p : plans) {
    ReaderForecast& f = p.f;
    const QSet<QString>& wanted = p.model ? copies.bookIdsForReaders() : noBooks;
    const ReaderCapabilities& caps = p.request->caps;
    std::uint64_t room = caps.free;
    for (const DeviceBook& copy : p.request->books) {
      if (!onReader(copy) || copy.handCopy) continue;
      const auto book = f.bookOf.constFind(copy.id);
      if (book == f.bookOf.cend() || !wanted.contains(*book)) {
        f.plan.remove.push_back(copy);
        room += copy.size;
      }
    }
    // Capacity is only known once the reader has reported it.
    const bool sized = caps.total > 0;
    const int maxBooks = caps.features ? caps.features->maxBooks : 0;
    for (auto& [w, replaced] : p.toAdd) {
      const std::uint64_t freed = replaced ? replaced->size : 0;
      const bool fits = (!sized || w.size <= room + freed) &&
                        (maxBooks <= 0 || f.plan.keep.size() + f.plan.add.size() < static_cast<std::size_t>(maxBooks));
      if (!fits) {
        f.plan.notFitting.push_back(std::move(w));
        continue;
      }
      if (sized) room = room + freed - w.size;
      f.plan.add.push_back(std::move(w));
    }
    all.push_back(std::move(f));
  }
  return all;
}

}  // namespace vesk::library
