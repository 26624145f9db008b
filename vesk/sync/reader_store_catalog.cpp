// Catalog observations and the removals the person asks for.
#include "vesk/sync/reader_store.h"

#include "vesk/database/catalog_entry_record.h"
#include "vesk/database/catalog_observation_record.h"
#include "vesk/database/library_op_record.h"
#include "vesk/database/reader_removal_record.h"
#include "vesk/library/library_snapshot.h"

#include <QHash>
#include <QUuid>

#include <limits>

namespace vesk::sync {
namespace {

// Byte counts come from the reader; the columns hold at most 2^63 - 1.
qint64 storedCount(std::uint64_t bytes) {
  // The limit is applied before the cast, since a larger value would turn negative: 2^64 - 1 would
  // be stored as -1.
  constexpr auto most = std::uint64_t(std::numeric_limits<qint64>::max());
  return qint64(bytes > most ? most : bytes);
}

}  // namespace

// The observation goes in first because its entries need its row id. Open removals are then
// checked against the new list, and old observations are pruned last.
void ReaderStore::recordObservation(DatabaseConnection& db, const QString& reader, std::uint32_t generation,
                                    std::uint64_t free, std::uint64_t total, const QDateTime& at,
                                    const std::vector<DeviceBook>& books) {
  db.insert(CatalogObservationRecord{std::nullopt, reader, qint64(generation), storedCount(free), storedCount(total), at});
  const qint64 observation = db.lastInsertedRowId();

  // Does two jobs: it supplies titles for the entries, and its keys tell which reader book ids
  // belong to library books. The join drops sources whose book is gone, and a book with a null
  // title still counts as present.
  QHash<QString, QString> titles;
  db.forEachRow("SELECT s.device_book_id AS id, b.title AS title FROM book_source s JOIN book b ON b.id = s.book_id",
                [&](const SqlStatement& s) {
                  const QString id = s.isNull(0) ? QString() : s.text(0);
                  if (!titles.contains(id)) titles.insert(id, s.isNull(1) ? QString() : s.text(1));
                });
  for (const DeviceBook& book : books) {
    db.insert(CatalogEntryRecord{observation, book.id, titles.value(book.id), book.hash, qint64(book.size),
                                 book.committed, book.present, book.handCopy, book.unreadable});
  }

  const auto pending = db.fetchAll<ReaderRemovalRecord>(
      "SELECT * FROM reader_removal WHERE reader_id = ? AND cleared_at IS NULL", reader);
  for (const ReaderRemovalRecord& r : pending) {
    bool listed = false;
    for (const DeviceBook& book : books) {
      // A removal stays open only while the very copy it was asked for is listed. If the id now
      // comes with another hash or size, the request is closed rather than carried over to a
      // different copy.
      if (book.id == r.deviceBookId && book.hash == r.packSha256 && qint64(book.size) == r.size &&
          book.handCopy == r.handCopy && (book.committed || book.handCopy)) {
        listed = true;
        break;
      }
    }
    if (!listed || titles.contains(r.deviceBookId))
      db.execute("UPDATE reader_removal SET cleared_at = ? WHERE id = ?", at, r.id);
  }

  // Runs after the insert, so the new observation is one of the eight. The limit is counted per
  // reader; another reader's rows are untouched.
  db.execute(
      "DELETE FROM catalog_observation WHERE reader_id = ? AND id NOT IN\n"
      "  (SELECT id FROM catalog_observation WHERE reader_id = ? ORDER BY id DESC LIMIT 8)",
      reader, reader);
}

// Checks a request against the stored library and the reader's listed books, and answers false
// without writing if a check fails. The hash, size and hand-copy flag of the listed copy are
// stored with the request, so that recordObservation can recognise that copy later.
bool ReaderStore::setRemoval(DatabaseConnection& db, bool remove, const QString& reader, const QString& book,
                             const QDateTime& at) {
  if (remove) {
    const library::LibrarySnapshot snapshot = library::LibrarySnapshot::load(db);
    if (std::none_of(snapshot.readers.begin(), snapshot.readers.end(),
                     [&](const ReaderRecord& r) { return r.id == reader; }))
      return false;
    const std::vector<DeviceBook> listed = snapshot.deviceBooks(reader);
    const auto copy = std::find_if(listed.begin(), listed.end(), [&](const DeviceBook& b) {
      return b.id == book && (b.committed || b.handCopy);
    });
    if (copy == listed.end()) return false;
    // A copy is turned down when its source leads to a book the library still has. A source row
    // whose book is gone doesn't block the removal.
    for (const BookSourceRecord& s : snapshot.sources) {
      if (s.deviceBookId != book) continue;
      if (std::any_of(snapshot.books.begin(), snapshot.books.end(),
                      [&](const BookRecord& b) { return b.id == s.bookId; }))
        return false;
    }
    // Keeps at most one open request per reader and book; a cleared one doesn't stand in the way
    // of asking again.
    if (std::any_of(snapshot.readerRemovals.begin(), snapshot.readerRemovals.end(), [&](const ReaderRemovalRecord& r) {
          return r.readerId == reader && r.deviceBookId == book && !r.clearedAt;
        }))
      return false;
    db.insert(ReaderRemovalRecord{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), reader, book,
                                  copy->hash, qint64(copy->size), copy->handCopy, at, std::nullopt});
  } else {
    db.execute("UPDATE reader_removal SET cleared_at = ? WHERE reader_id = ? AND device_book_id = ? AND cleared_at IS NULL",
               at, reader, book);
  }
  // Must be read before the journal insert, which would change the count. Canceling with nothing
  // open updates 0 rows, so the answer is false and nothing is journaled.
  if (db.changes() < 1) return false;
  const QString summary = remove ? QStringLiteral("Asked to remove ") + book + QStringLiteral(" from one reader")
                                 : QStringLiteral("Canceled removal of ") + book;
  db.insert(LibraryOpRecord{std::nullopt, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                            QStringLiteral("reader-removal"), summary, at});
  return true;
}

}  // namespace vesk::sync
