// The reader's state log: its cursor and each page kept once.
#include "vesk/sync/reader_store.h"

#include "vesk/database/reader_cursor_record.h"
#include "vesk/database/reader_event_record.h"
#include "vesk/links/state_decoder.h"

namespace vesk::sync {

// Reads up to sixteen hex digits as 64 bits and keeps those bits in a signed number, so sixteen
// f's become -1. An absent, empty, longer or non-hex epoch gives 0, which can't be told from a
// real epoch of zero.
qint64 ReaderStore::storedEpoch(const std::optional<std::string>& epoch) {
  if (!epoch || epoch->empty() || epoch->size() > 16) return 0;
  std::uint64_t value = 0;
  for (const char c : *epoch) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return 0;
    // Each digit takes four bits, so "aa" goes 10, then 10 * 16 + 10 = 170. The sixteen-digit
    // limit above keeps bits from being shifted out.
    value = value << 4 | std::uint64_t(digit);
  }
  return static_cast<qint64>(value);
}

// Names an event by device, epoch and sequence number, as in "D:00000000000000aa:17". The epoch
// goes in as the text received, and without one its part is left out, so a bare event becomes
// "D:0".
QString ReaderStore::eventKey(const QString& deviceId, const links::ReaderEvent& event) {
  QString key = deviceId + QLatin1Char(':');
  if (event.epoch) key += QString::fromStdString(*event.epoch) + QLatin1Char(':');
  return key + QString::number(event.seq.value_or(0));
}

std::optional<links::LogCursor> ReaderStore::cursor(DatabaseConnection& db, const QString& reader) {
  const auto row = db.fetchByKey<ReaderCursorRecord>(reader);
  if (!row) return std::nullopt;
  // Only a receipt's 32-bit offset is ever written; anything else starts the log again.
  if (row->offset < 0 || row->offset > qint64(UINT32_MAX)) return std::nullopt;
  // The inverse of storedEpoch: -1 prints as sixteen f's, and 255 is padded to 00000000000000ff.
  return links::LogCursor{QString::asprintf("%016llx", static_cast<unsigned long long>(row->epoch)).toStdString(),
                          static_cast<std::uint32_t>(row->offset)};
}

// Works in two passes inside one write: the keyed events first, then positions, then the cursor.
// The result holds the library books whose place moved.
QSet<QString> ReaderStore::recordState(const links::StateSnapshot& page, const QString& reader) const {
  using Kind = links::ReaderEvent::Kind;
  const QDateTime at = now();
  const QString device = database.writer->read([&](DatabaseConnection& db) {
    return db.fetchValue<QString>("SELECT device_id FROM reader WHERE id = ?", reader).value_or(QString());
  });
  return database.writer->write([&](DatabaseConnection& db) {
    for (const links::ReaderEvent& event : page.events) {
      if (event.kind == Kind::position) continue;
      const QString key = eventKey(device, event);
      const QString line = QString::fromStdString(event.line);
      const auto kept = db.fetchByKey<ReaderEventRecord>(reader, key);
      if (kept) {
        // The same page may arrive twice. An identical line is skipped before recordSavedItem, so
        // a repeat adds no second saved item.
        if (kept->payload == line) continue;
        throw links::StateDecoder::Failure{"The reader sent a different event under an identity already collected."};
      }
      db.insert(ReaderEventRecord{reader, key, storedEpoch(event.epoch), qint64(event.seq.value_or(0)),
                                  QString::fromStdString(std::string(links::ReaderEvent::raw(event.kind))),
                                  QString::fromStdString(event.book), line, at});
      recordSavedItem(db, event, key, reader, at);
    }
    QSet<QString> moved;
    const QString streamEpoch = QString::fromStdString(page.receipt.epoch);
    for (const links::ReaderEvent& event : page.events) {
      if (event.kind != Kind::position || event.exists == false) continue;
      if (auto book = recordPosition(db, event, reader, streamEpoch, at)) moved.insert(*book);
    }
    // The cursor moves in the same write as the events, so a page that throws leaves the old
    // offset and is asked for from there again.
    db.insert(ReaderCursorRecord{reader, storedEpoch(page.receipt.epoch), qint64(page.receipt.offset),
                                 qint64(page.receipt.generation)},
              OnConflict::replace);
    return moved;
  });
}

}  // namespace vesk::sync
