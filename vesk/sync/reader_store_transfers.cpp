// Transfer records: one job per change of a reader's library, one item per book.
#include "vesk/sync/reader_store.h"

#include "vesk/database/library_op_record.h"
#include "vesk/database/transfer_item_record.h"

#include <QUuid>

#include <algorithm>

namespace vesk::sync {

// Writes the job row first, then its items, through the caller's connection. Run it inside one
// write, so that an insert that throws takes the job row back with it.
void ReaderStore::recordTransfer(DatabaseConnection& db, const QString& op, const QString& reader,
                                 std::uint32_t baseline, const QDateTime& plannedAt, const QDateTime& at,
                                 const SyncPlanner::Plan& plan, const std::vector<DeviceBook>& catalog,
                                 const QHash<QString, QString>& why) {
  TransferJobRecord job;
  job.opId = op;
  job.readerId = reader;
  job.baselineGeneration = baseline;
  // Widened before the addition: a baseline of 4294967295 gives 4294967296 here, where 32 bits
  // would wrap to 0.
  job.targetGeneration = qint64(baseline) + 1;
  job.reviewedAt = plannedAt;
  job.updatedAt = at;
  // The catalog the reader should list after the switch. settleTransfer parses this text again and
  // compares it with the real listing.
  job.observed = QString::fromStdString(catalogEntriesText(plan.entries));
  db.insert(job);
  for (const SyncPlanner::Wanted& w : plan.add) {
    // A book without an entry in `why` gets an empty string. A conflicting row throws here, unlike
    // in the removals below.
    db.insert(TransferItemRecord{op, plan.isUpdate(w, catalog) ? QStringLiteral("update") : QStringLiteral("add"),
                                 w.bookID, w.id, w.hash, qint64(w.size), w.title, 0, why.value(w.bookID)});
  }
  std::vector<DeviceBook> leaving = plan.remove;
  leaving.insert(leaving.end(), plan.removeHandCopies.begin(), plan.removeHandCopies.end());
  for (const DeviceBook& copy : leaving) {
    // A copy without a source row in the library is shown under its device id, as there is no
    // title to find.
    const QString title =
        db.fetchValue<QString>("SELECT b.title FROM book_source s JOIN book b ON b.id = s.book_id WHERE s.device_book_id = ?",
                               copy.id)
            .value_or(copy.id);
    const auto book = db.fetchValue<QString>("SELECT book_id FROM book_source WHERE device_book_id = ?", copy.id);
    // A removal that conflicts with a row already written is skipped, and the first row stands.
    db.insert(TransferItemRecord{op, QStringLiteral("remove"), book, copy.id, copy.hash, qint64(copy.size), title, 0,
                                 book ? why.value(*book) : QString()},
              OnConflict::ignore);
  }
}

// With a status, `error` is written as given, so null clears the old text. Without one, null keeps
// it. An op without a job row changes nothing.
void ReaderStore::updateTransfer(DatabaseConnection& db, const QString& op, std::optional<Status> status, Phase phase,
                                 const std::optional<QString>& error, const QDateTime& at) {
  if (status)
    db.execute("UPDATE transfer_job SET phase = ?, status = ?, error = ?, updated_at = ? WHERE op_id = ?", phase,
               *status, error, at, op);
  else
    db.execute("UPDATE transfer_job SET phase = ?, error = COALESCE(?, error), updated_at = ? WHERE op_id = ?", phase,
               error, at, op);
}

// `bytes` is the total so far, not an increment: 2500 and then 4000 leaves 4000. `book` is matched
// against the device's book id, not the library's.
void ReaderStore::ackTransferItem(DatabaseConnection& db, const QString& op, const QString& book, qint64 bytes) {
  db.execute("UPDATE transfer_item SET acked_bytes = ? WHERE op_id = ? AND device_book_id = ?", bytes, op, book);
}

// Closes the job and adds the journal line on the same connection, so the caller's write covers
// both. A reader without a row is journaled as "Synced a reader".
void ReaderStore::commitTransfer(DatabaseConnection& db, const QString& op, const QString& reader,
                                 const QDateTime& at) {
  db.execute("UPDATE transfer_job SET status = 'committed', phase = 'complete', updated_at = ? WHERE op_id = ?", at, op);
  const auto name = db.fetchValue<QString>("SELECT name FROM reader WHERE id = ?", reader);
  db.insert(LibraryOpRecord{std::nullopt, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                            QStringLiteral("sync"), QStringLiteral("Synced ") + name.value_or(QStringLiteral("a reader")),
                            at});
}

// Should several jobs be open, the one updated last is returned and the others stay open.
std::optional<TransferJobRecord> ReaderStore::openTransfer(DatabaseConnection& db, const QString& reader) {
  return db.fetchOne<TransferJobRecord>(
      "SELECT * FROM transfer_job WHERE reader_id = ? AND status IN ('prepared', 'unknown') "
      "ORDER BY updated_at DESC LIMIT 1",
      reader);
}

bool ReaderStore::settleTransfer(const TransferJobRecord& job, std::uint32_t generation,
                                 const std::vector<DeviceBook>& books) const {
  // Text that can't be decoded counts as an empty plan, which matches only a reader with no
  // committed books.
  std::vector<CatalogEntry> planned = catalogEntriesFromText(job.observed.toStdString()).value_or(std::vector<CatalogEntry>{});
  std::vector<CatalogEntry> listed;
  // Hand copies are listed uncommitted and aren't part of a planned catalog, so they must not
  // spoil the comparison.
  for (const DeviceBook& b : books)
    if (b.committed) listed.push_back({b.id, b.size, b.hash});
  // Compared before duplicates go: [a, a, b] and [a, b] would be equal afterwards, though one list
  // is longer.
  const bool sameLength = planned.size() == listed.size();
  // The reader may list its books in another order, and std::unique only drops equal neighbours,
  // so both lists are sorted first.
  std::sort(planned.begin(), planned.end());
  std::sort(listed.begin(), listed.end());
  planned.erase(std::unique(planned.begin(), planned.end()), planned.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  // With baseline 7 only generation 8 can match. At 9 the change counts as not committed, even if
  // the same books are listed.
  const bool tookPlace = job.targetGeneration && *job.targetGeneration == qint64(generation) && sameLength &&
                         planned == listed;
  const QDateTime at = now();
  database.writer->write([&](DatabaseConnection& db) {
    if (tookPlace) {
      commitTransfer(db, job.opId, job.readerId, at);
    } else {
      // A reader still at the baseline was simply not switched, so the error is cleared.
      // Generation 8 with other books, or 9, gets the text.
      const std::optional<QString> error =
          qint64(generation) != job.baselineGeneration
              ? std::optional<QString>(QStringLiteral("The reader\u2019s library changed in between; it is synced again."))
              : std::nullopt;
      updateTransfer(db, job.opId, Status::notCommitted, Phase::interrupted, error, at);
    }
  });
  return tookPlace;
}

}  // namespace vesk::sync
