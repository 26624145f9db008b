#include "vesk/sync/reader_set.h"

#include "vesk/library/day_texts.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/library_snapshot.h"

#include <QtConcurrent/QtConcurrentMap>

#include <limits>

namespace vesk::sync {
namespace {

using library::CopyPlanner;
using library::DeviceProfile;
using library::LibrarySnapshot;
using library::PlannedCopy;
using library::ReaderForecast;
using Request = library::ReaderForecaster::Request;

const QString newCopySentence =
    QStringLiteral("A new copy is prepared: a new appearance, or a newer vesk. The one on the reader stays readable "
                   "until this one is in place.");

// ", its 2 saved items"; empty without saved items.
QString savedPhrase(const LibrarySnapshot& snapshot, const QString& bookId) {
  const qint64 count = snapshot.savedCounts.value(bookId, 0);
  if (count <= 0) return {};
  return QStringLiteral(", its %1 saved %2").arg(count).arg(count == 1 ? QStringLiteral("item") : QStringLiteral("items"));
}

// A wanted book's copy for one reader: its edition when the copy can be sent, else the job
// preparing it, if any.
struct Resolved {
  const EditionRecord* edition = nullptr;
  const QString* job = nullptr;
};

// What the walk over the books keeps for one reader.
struct Planning {
  const Request* request = nullptr;
  const ReaderRecord* row = nullptr;
  const DeviceProfile* model = nullptr;  // none: an unknown reader or model wants no books
  std::optional<PlannedCopy> defaultCopy;
  int defaultNumber = -1;
  QSet<QString> committedBooks;  // books with a committed copy on the reader, by book id
  std::vector<SyncPlanner::Wanted> wanted;
  QHash<QString, const EditionRecord*> editions;  // by book id, for the same-content test
  std::vector<Resolved> resolved;                 // by position in the wanted books
  ReaderForecast f;
};

// Steps after the walk: removals, the earlier copies and the plan.
void finish(Planning& p, const LibrarySnapshot& snapshot, const CopyPlanner& copies, const library::Calendar& calendar) {
  ReaderForecast& f = p.f;
  const std::vector<DeviceBook>& books = p.request->books;
  const ReaderCapabilities& caps = p.request->caps;
  const auto& positions = copies.bookPositions();
  auto bookRow = [&](const QString& readerBookId) -> const BookRecord* {
    const auto book = f.bookOf.constFind(readerBookId);
    if (book == f.bookOf.cend()) return nullptr;
    const auto at = positions.constFind(*book);
    return at == positions.cend() ? nullptr : &snapshot.books[static_cast<std::size_t>(*at)];
  };

  QSet<QString> removals;
  for (const ReaderRemovalRecord& r : snapshot.readerRemovals) {
    if (r.readerId != p.request->readerId || r.clearedAt) continue;
    if (bookRow(r.deviceBookId)) continue;
    for (const DeviceBook& copy : books) {
      if (copy.id == r.deviceBookId && copy.hash == r.packSha256 && qint64(copy.size) == r.size &&
          copy.handCopy == r.handCopy && (copy.committed || copy.handCopy)) {
        removals.insert(r.deviceBookId);
        break;
      }
    }
  }

  std::vector<std::pair<QString, QString>> earlier;  // earlier id, current id
  for (const DeviceBook& copy : books) {
    if (!copy.committed) continue;
    const BookRecord* book = bookRow(copy.id);
    if (!book) continue;
    if (book->trashedAt) {
      removals.insert(copy.id);
      f.why.insert(book->id, QStringLiteral("In Trash. The book") + savedPhrase(snapshot, book->id) +
                                 QStringLiteral(" and its place stay in your library until Trash is emptied."));
    } else if (!book->onReaders) {
      removals.insert(copy.id);
      QString why = QStringLiteral("Taken off readers");
      if (book->onReadersAt) why += QStringLiteral(" on ") + library::shortDayText(*book->onReadersAt, calendar);
      f.why.insert(book->id, why + QStringLiteral(". The book") + savedPhrase(snapshot, book->id) +
                                 QStringLiteral(" and its place stay in your library."));
    } else if (const QString current = copies.readerBookId(*book); copy.id != current) {
      earlier.emplace_back(copy.id, current);
    }
  }

  const SyncPlanner::SameContent same = [&](const DeviceBook& held, const SyncPlanner::Wanted& w) {
    const EditionRecord* edition = p.editions.value(w.bookID);
    return edition && snapshot.holdsSameContent(held.hash, *edition);
  };
  f.plan = SyncPlanner::plan(p.wanted, books, caps.free, removals, caps, same);

  QSet<QString> sending;
  for (const auto& w : f.plan.keep) sending.insert(w.id);
  for (const auto& w : f.plan.add) sending.insert(w.id);
  std::erase_if(earlier, [&](const auto& pair) { return !sending.contains(pair.second); });
  if (earlier.empty()) return;
  for (const auto& [old, current] : earlier) removals.insert(old);
  f.plan = SyncPlanner::plan(p.wanted, books, caps.free, removals, caps, same);
  QSet<QString> removed;
  for (const DeviceBook& copy : f.plan.remove) removed.insert(copy.id);
  for (const auto& [old, current] : earlier) {
    const auto book = f.bookOf.constFind(old);
    if (removed.contains(old) && book != f.bookOf.cend()) f.plan.earlier.insert(old, *book);
  }
}

}  // namespace

namespace ReaderSet {

Forecast forecast(const QString& readerId, const std::vector<DeviceBook>& books, const ReaderCapabilities& caps,
                  const library::HasPack& hasPack, const library::LibrarySnapshot& snapshot,
                  const library::EngineIdentity& engine, const library::Calendar& calendar) {
  const CopyPlanner copies(snapshot, engine);
  return ReaderSetForecaster(calendar).forecast(readerId, books, caps, hasPack, snapshot, copies);
}

std::optional<Forecast::Status> preparingNote(const Forecast& forecast, const QString& bookId) {
  return forecast.status(bookId);
}

}  // namespace ReaderSet

ReaderForecast ReaderSetForecaster::forecast(const QString& readerId, const std::vector<DeviceBook>& books,
                                             const ReaderCapabilities& caps, const library::HasPack& hasPack,
                                             const LibrarySnapshot& snapshot, const CopyPlanner& copies) const {
  std::vector<ReaderForecast> one = forecasts({Request{readerId, books, caps}}, hasPack, snapshot, copies);
  return std::move(one.front());
}

std::vector<ReaderForecast> ReaderSetForecaster::forecasts(const std::vector<Request>& requests,
                                                           const library::HasPack& hasPack, const LibrarySnapshot& snapshot,
                                                           const CopyPlanner& copies) const {
  const auto& wantedBooks = copies.booksForReaders();
  std::vector<Planning> plans(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    Planning& p = plans[i];
    p.request = &requests[i];
    p.f.held = requests[i].books;
    p.f.bookOf = copies.bookOf();
    for (const ReaderRecord& r : snapshot.readers)
      if (r.id == requests[i].readerId) {
        p.row = &r;
        break;
      }
    if (!p.row) continue;
    p.model = DeviceProfile::profile(p.row->profileId);
    if (!p.model) continue;
    for (const DeviceBook& copy : p.request->books)
      if (copy.committed)
        if (const auto book = p.f.bookOf.constFind(copy.id); book != p.f.bookOf.cend()) p.committedBooks.insert(*book);
    p.wanted.reserve(wantedBooks.size());
    p.f.why.reserve(static_cast<qsizetype>(wantedBooks.size()));
    p.resolved.resize(wantedBooks.size());
  }

  // First, on this thread, everything that asks the planner or the predicate: each book's copy
  // for each reader, its edition, whether its pack is stored, its preparation job. The planner
  // remembers what it is asked and the predicate belongs to the caller, so neither is shared.
  copies.learnBooks(wantedBooks);
  std::vector<QString> readerBookIds(wantedBooks.size());
  std::vector<QString> sinceTexts(wantedBooks.size());  // "On readers since …", once per book
  library::DayTexts days(QDateTime(), calendar_);
  PlannedCopy own;
  for (std::size_t i = 0; i < wantedBooks.size(); ++i) {
    const BookRecord* book = wantedBooks[i];
    const bool usesDefault = copies.usesReaderDefault(*book);
    bool sendable = false;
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
      Resolved& r = p.resolved[i];
      const EditionRecord* edition = copies.edition(*book, number);
      // A pack size that a reader's 32-bit field can't hold is no copy to send.
      const bool sizable = edition && edition->packSize >= 0 &&
                           edition->packSize <= std::int64_t(std::numeric_limits<std::uint32_t>::max());
      if (sizable && copies.packStored(*edition, hasPack)) {
        r.edition = edition;
        sendable = true;
      } else {
        r.job = copies.preparingJob(*book, *key);
      }
    }
    if (!sendable) continue;
    readerBookIds[i] = copies.readerBookId(*book);
    sinceTexts[i] = QStringLiteral("On readers since ") +
                    days.shortDay(book->onReadersAt ? *book->onReadersAt : book->addedAt) + QLatin1Char('.');
  }

  // What the plans ask of the planner afterwards, asked here first.
  const auto& positions = copies.bookPositions();
  for (const Planning& p : plans)
    for (const DeviceBook& copy : p.request->books)
      if (const auto book = p.f.bookOf.constFind(copy.id); copy.committed && book != p.f.bookOf.cend())
        if (const auto at = positions.constFind(*book); at != positions.cend())
          copies.readerBookId(snapshot.books[static_cast<std::size_t>(*at)]);

  // Then each reader's plan on its own, readers side by side: from here on the planner and the
  // snapshot are only read.
  const QString* since = sinceTexts.data();
  const QString* ids = readerBookIds.data();
  QtConcurrent::blockingMap(plans, [&](Planning& p) {
    if (!p.model) {
      p.f.plan = SyncPlanner::plan({}, p.request->books, p.request->caps.free, {}, p.request->caps);
      return;
    }
    for (std::size_t i = 0; i < wantedBooks.size(); ++i) {
      const BookRecord* book = wantedBooks[i];
      const Resolved& r = p.resolved[i];
      if (!r.edition) {
        p.f.waiting.push_back(book->id);
        if (r.job) p.f.preparing.insert(book->id, *r.job);
        continue;
      }
      const bool committed = p.committedBooks.contains(book->id);
      // Only a book with a copy on the reader is asked whether that copy holds the same content.
      if (committed) p.editions.insert(book->id, r.edition);
      p.wanted.push_back({book->id, ids[i], book->title, book->currentSource, r.edition->packSha256,
                          static_cast<std::uint32_t>(r.edition->packSize), r.edition->geometry, r.edition->fontSet});
      p.f.why.insert(book->id, committed ? newCopySentence : since[i]);
    }
    finish(p, snapshot, copies, calendar_);
    // What only the plan needed goes here, side by side, rather than with the plans afterwards.
    p.wanted = {};
    p.editions = {};
    p.resolved = {};
  });

  std::vector<ReaderForecast> all;
  all.reserve(plans.size());
  for (Planning& p : plans) all.push_back(std::move(p.f));
  return all;
}

}  // namespace vesk::sync
