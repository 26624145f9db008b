// Reading places sent to readers: the library's place of a book read later on another reader.
#include "vesk/sync/reader_store.h"

#include "vesk/database/book_place_record.h"
#include "vesk/database/place_application_record.h"
#include "vesk/library/display_texts.h"
#include "vesk/links/protocol_failure.h"
#include "vesk/links/state_application.h"

#include <QHash>
#include <QUuid>

namespace vesk::sync {
namespace {

using AppStatus = PlaceApplicationRecord::Status;

// One place worth sending, with what the reader last reported for that book and the position
// stored as current when the choice was made. The parts are held by value, so they stay usable
// after the read that collected them has ended.
struct Candidate {
  BookPlaceRecord place;
  links::ReaderEvent event;
  std::optional<ReaderPositionRecord> current;
  QString title;
};

void setStatus(DatabaseConnection& db, const QString& op, AppStatus status, const std::optional<QString>& result,
               const QDateTime& at) {
  db.execute("UPDATE place_application SET status = ?, result = ?, updated_at = ? WHERE op_id = ?", status, result, at,
             op);
}

// Marks the operation applied, then brings the reader's stored position in line with it. That
// second part is skipped if the position has changed since the operation was decided.
void recordApplied(DatabaseConnection& db, const PlaceApplicationRecord& a, const links::PlaceOutcome& outcome,
                   const QDateTime& at) {
  setStatus(db, a.opId, AppStatus::applied, QStringLiteral("Moved to %1%.").arg(a.progress.value_or(0)), at);
  auto current = db.fetchOne<ReaderPositionRecord>(
      "SELECT * FROM reader_position WHERE reader_id = ? AND device_book_id = ? AND is_current", a.readerId,
      a.deviceBookId);
  // The current row already has the sent anchor, so it only takes over the origin and reading
  // time; inserting would give a second row for the same place.
  if (current && current->anchor == a.anchor) {
    current->origin = QStringLiteral("applied");
    current->readAt = a.readAt;
    db.update(*current);
    return;
  }
  // The outcome may arrive in a later sync. If the change was decided against position P1 and P2
  // is current by now, P2 is newer knowledge and stays current. If there was no position at the
  // time, there must still be none.
  const bool decidedHere = current ? a.decidedAgainst == current->id : !a.decidedAgainst;
  if (!decidedHere) return;
  const auto source =
      db.fetchValue<QString>("SELECT source_sha256 FROM book_source WHERE device_book_id = ?", a.deviceBookId);
  ReaderPositionRecord row;
  if (current) {
    // The old row gives up its current mark before the new one is inserted, because lookups here
    // expect a single current position per reader and book. Values the place application doesn't
    // carry, such as bookmarks, move over to the new row.
    current->isCurrent = false;
    db.update(*current);
    row.sizeStep = current->sizeStep;
    row.bookmarks = current->bookmarks;
    row.interaction = current->interaction;
    row.streamEpoch = current->streamEpoch;
  }
  row.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  row.readerId = a.readerId;
  row.deviceBookId = a.deviceBookId;
  row.sourceSha256 = source;
  row.generation = outcome.generation;
  row.anchor = a.anchor;
  row.progress = a.progress.value_or(0);
  if (source) row.place = ReaderStore::placeText(db, *source, a.anchor).value_or(QString());
  row.observedAt = at;
  row.isCurrent = true;
  row.fingerprint = outcome.fingerprint;
  row.readAt = a.readAt;
  row.origin = QStringLiteral("applied");
  db.insert(row);
}

// Shared by fresh sends and by questions about earlier ones. Applied and refused end the
// operation; any other result leaves it unknown, and applyPlaces asks about it again next time. A
// refused place is not resent under the same operation but can be chosen again under a new one.
void recordOutcome(DatabaseConnection& db, const PlaceApplicationRecord& a, const links::PlaceOutcome& outcome,
                   const QDateTime& at) {
  if (outcome.result == 1)
    recordApplied(db, a, outcome, at);
  else if (outcome.result == 2)
    setStatus(db, a.opId, AppStatus::refused,
              QStringLiteral("The reader was read meanwhile; it is tried again at its next sync."), at);
  else
    setStatus(db, a.opId, AppStatus::unknown, std::nullopt, at);
}

}  // namespace

// Settles earlier operations, chooses places to send, then sends them one at a time. Most
// arguments are taken by value because the task suspends; the session is a reference and must
// outlive the task.
QCoro::Task<std::vector<QString>> ReaderStore::applyPlaces(QString reader, links::ReaderSession& session,
                                                           ReaderCapabilities caps, links::StateReceipt receipt,
                                                           std::vector<links::ReaderEvent> events) const {
  const bool canTake = caps.hasFeature(ReaderCapabilities::Features::applyPlaces) && caps.features->anchorVersion == 1;

  // Earlier changes first: how did they end?
  if (canTake) {
    // The rows are copied out and the read ends before the first await, so no database access
    // stays open while the reader answers. Settling comes before choosing: an operation now found
    // applied updates the current position, and the anchor check below then keeps the same place
    // from being sent twice.
    const auto pending = database.writer->read([&](DatabaseConnection& db) {
      return db.fetchAll<PlaceApplicationRecord>(
          "SELECT * FROM place_application WHERE reader_id = ? AND status IN ('prepared', 'unknown')", reader);
    });
    for (const PlaceApplicationRecord& a : pending) {
      std::string op = a.opId.toStdString();
      std::string device = caps.deviceID.toStdString();
      auto asking = session.placeOutcome(std::move(op), std::move(device));
      const links::PlaceOutcome outcome = co_await std::move(asking);
      database.writer->write([&](DatabaseConnection& db) { recordOutcome(db, a, outcome, now()); });
    }
  }

  QHash<QString, const links::ReaderEvent*> byBook;
  // The first position event listed for a book wins and later ones are ignored. The map points
  // into events, which must therefore stay unchanged while it is used.
  for (const links::ReaderEvent& e : events)
    if (e.kind == links::ReaderEvent::Kind::position && !byBook.contains(QString::fromStdString(e.book)))
      byBook.insert(QString::fromStdString(e.book), &e);

  QString name;
  const std::vector<Candidate> candidates = database.writer->read([&](DatabaseConnection& db) {
    std::vector<Candidate> found;
    for (const BookPlaceRecord& p : db.fetchAll<BookPlaceRecord>("SELECT * FROM book_place WHERE read_at IS NOT NULL")) {
      const links::ReaderEvent* e = byBook.value(p.deviceBookId);
      // An anchor is offered only when the reader reported a position for this book and both sides
      // name the same source.
      if (!e || !p.sourceSha256 || !e->source || *p.sourceSha256 != QString::fromStdString(*e->source)) continue;
      auto current = db.fetchOne<ReaderPositionRecord>(
          "SELECT * FROM reader_position WHERE reader_id = ? AND device_book_id = ? AND is_current", reader,
          QString::fromStdString(e->book));
      // When the event says exists is false, both checks are skipped, so the place is offered even
      // if the stored position has the same anchor or a later reading time.
      if (e->exists != false) {
        if ((current && current->anchor == p.anchor) || (e->anchor && QString::fromStdString(*e->anchor) == p.anchor))
          continue;
        // The library's reading must be strictly later: 10:06 against 10:05 is sent, 10:05 against
        // 10:05 is not. A current position without a reading time doesn't hold the place back.
        if (current && current->readAt && !(*p.readAt > *current->readAt)) continue;
      }
      const QString title = db.fetchValue<QString>("SELECT title FROM book WHERE id = ?", p.bookId).value_or(QStringLiteral("A book"));
      found.push_back({p, *e, current, title});
    }
    name = db.fetchValue<QString>("SELECT name FROM reader WHERE id = ?", reader).value_or(QStringLiteral("this reader"));
    return found;
  });
  std::vector<QString> lines;
  if (candidates.empty()) co_return lines;
  // Reached only when there is a place to send, so a reader lacking these features gets the hint
  // just when it would make a difference.
  if (!canTake || !caps.hasFeature(ReaderCapabilities::Features::keepsClock)) {
    lines.push_back(QStringLiteral("Update vesk on ") + name + QStringLiteral(" to take reading places from your other readers."));
    co_return lines;
  }
  QHash<QString, QString> names;
  database.writer->read([&](DatabaseConnection& db) {
    db.forEachRow("SELECT id, name FROM reader", [&](const SqlStatement& s) { names.insert(s.text(0), s.text(1)); });
  });
  for (const Candidate& c : candidates) {
    if (!c.event.generation || !c.event.fingerprint) continue;
    // The event's own interaction value is preferred and the receipt's is the fallback. With
    // neither, the book is passed over without recording an operation.
    const std::optional<std::uint32_t> interaction = c.event.interaction ? c.event.interaction : receipt.interaction;
    if (!interaction) continue;
    const QString op = QUuid::createUuid().toString(QUuid::Id128).toLower();
    links::StateApplication change;
    change.operation = op.toStdString();
    change.deviceID = caps.deviceID.toStdString();
    change.epoch = receipt.epoch;
    change.catalog = receipt.generation;
    change.book = c.place.deviceBookId.toStdString();
    change.source = c.place.sourceSha256->toStdString();
    change.generation = *c.event.generation;
    change.fingerprint = *c.event.fingerprint;
    change.interaction = *interaction;
    change.anchor = c.place.anchor.toStdString();
    change.readAt = std::uint32_t(c.place.readAt->toSecsSinceEpoch());
    PlaceApplicationRecord row;
    row.opId = op;
    row.readerId = reader;
    row.deviceBookId = c.place.deviceBookId;
    row.fromPositionId = c.place.positionId;
    row.anchor = c.place.anchor;
    // Stored as unknown before anything is sent. If the connection fails midway, the next run
    // finds this row and asks the reader about its operation id; without the row, a change the
    // reader did take would never be recorded.
    row.status = AppStatus::unknown;
    row.updatedAt = now();
    row.bookId = c.place.bookId;
    row.fromReaderId = c.place.readerId;
    // Left empty when the reader has no current position; recordApplied later compares it with the
    // position current at that time.
    if (c.current) row.decidedAgainst = c.current->id;
    row.progress = c.place.progress;
    row.readAt = c.place.readAt;
    database.writer->write([&](DatabaseConnection& db) { db.insert(row); });
    std::optional<links::PlaceOutcome> outcome;
    std::optional<QString> refusal;
    try {
      outcome = co_await session.apply(change);
    } catch (const links::ProtocolFailure& f) {
      // A refusal concerns this one book, and the loop goes on. Any other failure ends the task,
      // leaving this row unknown and the remaining candidates unsent.
      if (f.kind != links::ProtocolFailure::Kind::refused) throw;
      refusal = QString::fromStdString(f.message);
    }
    if (refusal) {
      database.writer->write([&](DatabaseConnection& db) { setStatus(db, op, AppStatus::refused, refusal, now()); });
      continue;
    }
    database.writer->write([&](DatabaseConnection& db) { recordOutcome(db, row, *outcome, now()); });
    if (outcome->result == 1) {
      QString line = c.title + QStringLiteral(" \u2192 %1% (read").arg(c.place.progress);
      // The reader's name is added only if the place has a reader whose row still exists. A line
      // starts like "Emma → 42% (read on Desk, " and ends with the day of reading.
      if (c.place.readerId && names.contains(*c.place.readerId)) line += QStringLiteral(" on ") + names.value(*c.place.readerId);
      line += QStringLiteral(", ") + library::relativeDayText(*c.place.readAt, now(), library::Calendar::current()) +
              QLatin1Char(')');
      lines.push_back(line);
    }
  }
  co_return lines;
}

}  // namespace vesk::sync
