// Reading places and saved items that come back from readers.
#include "vesk/sync/reader_store.h"

#include "vesk/database/book_place_record.h"
#include "vesk/database/saved_item_record.h"
#include "vesk/library/library_assembler.h"
#include "vesk/library/preparation_report.h"

#include <QUuid>

#include <nlohmann/json.hpp>

namespace vesk::sync {
namespace {

QString text(const std::optional<std::string>& value) {
  return value ? QString::fromStdString(*value) : QString();
}

// The reader's bookmark anchors as a JSON list of texts.
QString bookmarkList(const std::vector<std::string>& anchors) {
  // Starting from an explicit array makes no anchors come out as "[]" and not "null". The replace
  // handler below swaps invalid UTF-8 for a replacement character where dump would otherwise
  // throw.
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& anchor : anchors) list.push_back(anchor);
  return QString::fromStdString(list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

// Turns a reader's clock reading into a time only when it is plausible; callers treat nullopt as
// no reading time.
std::optional<QDateTime> ReaderStore::readerTime(std::optional<std::uint32_t> stamp, const QDateTime& now) {
  constexpr std::uint32_t firstTrusted = 1577836800;  // 2020-01-01 00:00:00 UTC
  if (!stamp || *stamp < firstTrusted) return std::nullopt;
  const QDateTime time = QDateTime::fromSecsSinceEpoch(qint64(*stamp), QTimeZone::utc());
  // secsTo is positive when the stamp lies ahead of now. A reader's clock may run up to 300
  // seconds fast; 301 is refused.
  if (now.secsTo(time) > 300) return std::nullopt;
  return time;
}

// Finds the library book behind a reader's book id. Nullopt means the library doesn't hold it, and
// callers then keep the reader's data without a book.
std::optional<ReaderStore::BookSource> ReaderStore::bookSource(DatabaseConnection& db, const QString& deviceBookId) {
  std::optional<BookSource> found;
  SqlStatement s = db.query("SELECT book_id, source_sha256 FROM book_source WHERE device_book_id = ?",
                            std::vector<DatabaseValue>{toDatabaseValue(deviceBookId)});
  if (s.step()) found = BookSource{s.text(0), s.text(1)};
  return found;
}

// Names the contents entry an anchor falls under, using the report of an edition made from this
// source. An unreadable anchor, no edition, an unreadable report or an anchor before the first
// entry all give nullopt.
std::optional<QString> ReaderStore::placeText(DatabaseConnection& db, const QString& source, const QString& anchor) {
  const std::optional<std::uint64_t> position = library::parseAnchor(anchor);
  if (!position) return std::nullopt;
  const auto report = db.fetchValue<QString>("SELECT report FROM edition WHERE source_sha256 = ? LIMIT 1", source);
  if (!report) return std::nullopt;
  const auto decoded = library::PreparationReport::fromJson(report->toUtf8());
  if (!decoded) return std::nullopt;
  const auto& contents = decoded->contents;
  // Searches from the back for the first entry that starts at or before the position, which is the
  // nearest one as long as the contents are in ascending order.
  auto find = [&](bool topOnly) -> std::optional<QString> {
    for (auto it = contents.rbegin(); it != contents.rend(); ++it) {
      if (topOnly && it->depth != 0) continue;
      // An entry whose anchor can't be read counts as the largest position, so it is passed over
      // and doesn't match everything.
      const std::uint64_t at = library::parseAnchor(it->anchor).value_or(~std::uint64_t(0));
      if (at <= *position) return it->title;
    }
    return std::nullopt;
  };
  // Top-level titles win over deeper ones: with Chapter 2 at 1000 and Section 2.1 at 1800, anchor
  // 1f40 gives Chapter 2. Deeper entries count only when no top-level one starts early enough.
  if (auto title = find(true)) return title;
  return find(false);
}

// Keeps one place per book across readers, where the latest reading time wins. True means the
// place moved at a known time; a first place without a time is stored but returns false.
bool ReaderStore::updateBookPlace(DatabaseConnection& db, const ReaderPositionRecord& position, const QString& book,
                                  const QDateTime& at) {
  const auto current = db.fetchByKey<BookPlaceRecord>(book);
  if (position.origin != QLatin1String("reader")) return false;
  // Once a place exists, the new one needs a reading time that is strictly later, or a stored
  // place that has none. Equal times change nothing, so a repeated report doesn't count as a move.
  if (current && (!position.readAt || (current->readAt && *position.readAt <= *current->readAt))) return false;
  db.insert(BookPlaceRecord{book, position.sourceSha256, position.deviceBookId, position.anchor, position.progress,
                            position.place, position.readAt, position.readerId, position.id, at},
            OnConflict::replace);
  return position.readAt.has_value();
}

// Keeps a reader's position as the current row for that reader and book, then offers it to
// updateBookPlace. Returns the library's book id only if the book's place moved, and nullopt for
// books the library doesn't hold.
std::optional<QString> ReaderStore::recordPosition(DatabaseConnection& db, const links::ReaderEvent& event,
                                                   const QString& reader, const QString& streamEpoch,
                                                   const QDateTime& at) {
  if (!event.anchor || !event.progress) return std::nullopt;
  const QString book = QString::fromStdString(event.book);
  const QString anchor = QString::fromStdString(*event.anchor);
  auto current = db.fetchOne<ReaderPositionRecord>(
      "SELECT * FROM reader_position WHERE reader_id = ? AND device_book_id = ? AND is_current", reader, book);
  const std::optional<BookSource> source = bookSource(db, book);
  const std::optional<QDateTime> readAt = readerTime(event.readAt, at);
  const QString bookmarks = bookmarkList(event.bookmarks);

  // Same anchor means the reader hasn't moved: the row is refreshed in place, and its progress,
  // place and observed time stay as first kept.
  if (current && current->anchor == anchor) {
    current->generation = event.generation.value_or(0);
    if (event.fingerprint) current->fingerprint = *event.fingerprint;
    // An absent interaction clears the stored one, whereas an absent fingerprint above leaves the
    // old value.
    current->interaction = event.interaction ? std::optional<qint64>(*event.interaction) : std::nullopt;
    current->streamEpoch = streamEpoch;
    current->bookmarks = bookmarks;
    // The reading time only goes forward, so a late report of 09:00 can't undo 10:00.
    if (readAt && (!current->readAt || *readAt > *current->readAt)) {
      current->readAt = readAt;
      current->origin = QStringLiteral("reader");
    }
    db.update(*current);
    if (source && updateBookPlace(db, *current, source->bookId, at)) return source->bookId;
    return std::nullopt;
  }

  // The old row stays as history. It is marked before the new one goes in, so the lookup above
  // finds one current row.
  if (current) {
    current->isCurrent = false;
    db.update(*current);
  }
  ReaderPositionRecord row;
  row.id = newId();
  row.readerId = reader;
  row.deviceBookId = book;
  // The source the reader names comes before the library's own; with neither, the hash stays
  // unset.
  if (event.source)
    row.sourceSha256 = QString::fromStdString(*event.source);
  else if (source)
    row.sourceSha256 = source->sourceSha256;
  row.generation = event.generation.value_or(0);
  row.anchor = anchor;
  if (event.size) row.sizeStep = *event.size;
  row.progress = *event.progress;
  if (source) row.place = placeText(db, source->sourceSha256, anchor).value_or(QString());
  row.bookmarks = bookmarks;
  row.observedAt = at;
  row.isCurrent = true;
  if (event.fingerprint) row.fingerprint = *event.fingerprint;
  if (event.interaction) row.interaction = *event.interaction;
  row.streamEpoch = streamEpoch;
  // Without a usable stamp, a changed anchor shows that reading happened, so the time of keeping
  // stands in. A first sighting shows nothing of the kind and gets no time.
  row.readAt = readAt ? readAt : (current ? std::optional<QDateTime>(at) : std::nullopt);
  db.insert(row);
  if (!source) return std::nullopt;

  const int progress = *event.progress;
  // Progress 0 doesn't start a book. Only unread and reading may change, so a paused or finished
  // book keeps its status, and the last condition keeps reading_status_at from moving when the
  // status would stay the same.
  if (progress > 0) {
    const QString status = progress >= 100 ? QStringLiteral("finished") : QStringLiteral("reading");
    db.execute(
        "UPDATE book SET reading_status = ?, reading_status_at = ?\n"
        "WHERE id = ? AND reading_status IN ('unread', 'reading') AND reading_status != ?",
        status, at, source->bookId, status);
  }
  if (updateBookPlace(db, row, source->bookId, at)) return source->bookId;
  return std::nullopt;
}

// Turns a newly kept event into a saved item, or marks bookmarks as removed. recordState calls it
// after inserting the event's own row, which the unbookmark query below depends on for books
// outside the library.
void ReaderStore::recordSavedItem(DatabaseConnection& db, const links::ReaderEvent& event, const QString& key,
                                  const QString& reader, const QDateTime& at) {
  using Kind = links::ReaderEvent::Kind;
  const QString deviceBook = QString::fromStdString(event.book);
  const std::optional<BookSource> source = bookSource(db, deviceBook);
  // Gives an empty place when the book isn't in the library, the event has no anchor or the
  // contents have no matching entry.
  auto place = [&](const std::optional<std::string>& anchor) {
    if (!source || !anchor) return QString();
    return placeText(db, source->sourceSha256, QString::fromStdString(*anchor)).value_or(QString());
  };
  SavedItemRecord item;
  item.id = newId();
  item.originKey = key;
  if (source) {
    item.bookId = source->bookId;
    item.sourceSha256 = source->sourceSha256;
  }
  item.readerId = reader;
  item.savedAt = at;
  item.collectedAt = at;
  switch (event.kind) {
    case Kind::passage:
      item.kind = QStringLiteral("passage");
      item.startAnchor = text(event.start);
      if (event.end) item.endAnchor = text(event.end);
      item.quote = text(event.quote);
      item.prefix = text(event.prefix);
      item.suffix = text(event.suffix);
      item.place = place(event.start);
      db.insert(item, OnConflict::ignore);
      return;
    case Kind::bookmark:
      item.kind = QStringLiteral("bookmark");
      if (event.anchor) item.startAnchor = text(event.anchor);
      item.place = place(event.anchor);
      db.insert(item, OnConflict::ignore);
      return;
    case Kind::unbookmark: {
      if (!event.anchor) return;
      // A book the library doesn't hold is named by the bookmarks' own events, so that an anchor
      // in one reader book never takes away a bookmark in another.
      const std::optional<QString> bookId = source ? std::optional<QString>(source->bookId) : std::nullopt;
      // Rows are stamped, not deleted, and the removed_at test keeps the first removal time.
      // bookId is bound twice: when set, the book_id comparison decides; when null, that
      // comparison can't match and the subquery on origin keys takes over.
      db.execute(
          "UPDATE saved_item SET removed_at = ? WHERE kind = 'bookmark' AND reader_id = ? AND start_anchor = ?\n"
          "  AND removed_at IS NULL AND (book_id = ? OR (? IS NULL AND origin_key IN\n"
          "    (SELECT event_key FROM reader_event WHERE reader_id = ? AND device_book_id = ?)))",
          at, reader, text(event.anchor), bookId, bookId, reader, deviceBook);
      return;
    }
    // recordState filters positions out before calling, so this case only completes the switch.
    case Kind::position:
      return;
  }
}

}  // namespace vesk::sync
