#include "vesk/library/reader_forecast.h"

#include "vesk/library/device_profile.h"
#include "vesk/library/hash_helpers.h"
#include "vesk/library/library_snapshot.h"

#include <algorithm>

namespace vesk::library {
namespace {

bool onReader(const DeviceBook& book) { return book.committed || book.present; }

}  // namespace

void ReaderForecast::buildLookups() {
  facts_.clear();
  facts_.reserve(static_cast<qsizetype>(plan.keep.size() + plan.add.size() + plan.notFitting.size() + waiting.size()));
  QSet<QString> removed;
  for (const DeviceBook& copy : plan.remove) removed.insert(copy.id);
  for (qsizetype i = 0; i < static_cast<qsizetype>(held.size()); ++i) {
    const DeviceBook& copy = held[static_cast<std::size_t>(i)];
    if (!onReader(copy)) continue;
    const auto book = bookOf.constFind(copy.id);
    if (book == bookOf.cend()) continue;
    Facts& facts = facts_[*book];
    if (facts.held < 0) facts.held = i;
  }
  for (const Wanted& w : plan.keep) facts_[w.bookID].kept = true;
  for (const Wanted& w : plan.add) facts_[w.bookID].added = true;
  for (const Wanted& w : plan.notFitting) facts_[w.bookID].notFitting = true;
  for (const QString& id : waiting) facts_[id].waiting = true;
  removed_ = std::move(removed);
  indexed_ = true;
}

std::optional<ReaderForecast::Status> ReaderForecast::status(const QString& bookId) const {
  if (!indexed_) {
    ReaderForecast indexed = *this;
    indexed.buildLookups();
    return indexed.status(bookId);
  }
  const auto at = facts_.constFind(bookId);
  if (at == facts_.cend()) return std::nullopt;
  const Facts& f = *at;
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

ReaderForecast SimpleReaderForecaster::forecast(const QString& readerId, const std::vector<DeviceBook>& books,
                                                const ReaderCapabilities& caps, const HasPack& hasPack,
                                                const LibrarySnapshot& snapshot, const CopyPlanner& copies) const {
  ReaderForecast f;
  f.held = books;
  f.bookOf = copies.bookOf();

  const auto readerRow = std::find_if(snapshot.readers.begin(), snapshot.readers.end(),
                                      [&](const ReaderRecord& r) { return r.id == readerId; });
  const DeviceProfile* model = readerRow == snapshot.readers.end() ? nullptr : DeviceProfile::profile(readerRow->profileId);

  QHash<QString, QString> activeJobs;  // dedupe key → job id
  for (const JobRecord& job : snapshot.activePreparations)
    if (job.dedupeKey) insertFirst(activeJobs, *job.dedupeKey, job.id);

  // The reader's copies on it now, by reader book id.
  QHash<QString, const DeviceBook*> heldById;
  for (const DeviceBook& copy : books)
    if (onReader(copy)) insertFirst(heldById, copy.id, &copy);

  const QSet<QString> noBooks;
  const QSet<QString>& wantedBooks = model ? copies.bookIdsForReaders() : noBooks;
  std::vector<ReaderForecast::Wanted> toAdd;
  if (model) {
    std::optional<QString> defaultKey;  // the key of every book that takes the reader's default copy
    QString key;
    for (const BookRecord* book : copies.booksForReaders()) {
      if (!copies.usesReaderDefault(*book)) {
        key = copies.copy(*book, *readerRow, *model).key;
      } else {
        if (!defaultKey) defaultKey = copies.copy(*book, *readerRow, *model).key;
        key = *defaultKey;
      }
      if (!activeJobs.isEmpty()) {
        const auto job = activeJobs.constFind(QStringLiteral("prepare:") + book->currentSource + QLatin1Char(':') + key);
        if (job != activeJobs.cend()) f.preparing.insert(book->id, *job);
      }

      const EditionRecord* edition = copies.edition(*book, key);
      if (!edition || !hasPack(edition->packSha256)) {
        f.waiting.push_back(book->id);
        continue;
      }
      ReaderForecast::Wanted wanted{book->id, book->currentSource.left(16), book->title, edition->packSha256,
                                    static_cast<std::uint32_t>(edition->packSize)};
      const DeviceBook* copy = heldById.value(wanted.id);
      if (copy && snapshot.holdsSameContent(copy->hash, *edition))
        f.plan.keep.push_back(std::move(wanted));
      else
        toAdd.push_back(std::move(wanted));
    }
  }

  std::uint64_t room = caps.free;
  for (const DeviceBook& copy : books) {
    if (!onReader(copy) || copy.handCopy) continue;
    const auto book = f.bookOf.constFind(copy.id);
    if (book == f.bookOf.cend() || !wantedBooks.contains(*book)) {
      f.plan.remove.push_back(copy);
      room += copy.size;
    }
  }
  // Capacity is only known once the reader has reported it.
  const bool sized = caps.total > 0;
  const int maxBooks = caps.features ? caps.features->maxBooks : 0;
  for (ReaderForecast::Wanted& wanted : toAdd) {
    const DeviceBook* replaced = heldById.value(wanted.id);
    const std::uint64_t freed = replaced ? replaced->size : 0;
    const bool fits = (!sized || wanted.size <= room + freed) &&
                      (maxBooks <= 0 || f.plan.keep.size() + f.plan.add.size() < static_cast<std::size_t>(maxBooks));
    if (!fits) {
      f.plan.notFitting.push_back(std::move(wanted));
      continue;
    }
    if (sized) room = room + freed - wanted.size;
    f.plan.add.push_back(std::move(wanted));
  }
  return f;
}

}  // namespace vesk::library
