/*
 * Builds catalog records in memory for tests and stores nothing: a test inserts the returned row
 * itself. Rows are tied together only by the ids and hashes the caller passes, so the string given
 * as a book's source has to be the one its original row was built with. Dates are passed in too,
 * apart from a fixed first day that some builders fill in themselves. Each builder returns a fresh
 * value, so a test can change a field before using it.
 */
#pragma once

// Catalog rows for tests and benchmarks: each builder fills the fields a test cares about
// and sensible values for the rest.

#include "vesk/library/library_snapshot.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace vesk::library::testrows {

// `day` is a day of March 2025, 1 to 31; beyond that the date is invalid. UTC keeps the value the
// same on any machine: at(3) is 3 March, 12:00 UTC, and is later than at(2).
inline QDateTime at(int day, int hour = 12, int minute = 0) {
  return QDateTime(QDate(2025, 3, day), QTime(hour, minute), QTimeZone::utc());
}

// A 64-digit SHA-256-shaped name made from a short tag.
inline QString sha(const QString& tag) { return tag.leftJustified(64, QLatin1Char('0')); }

// The import date is the same for every row built here, so a test that orders by it must set
// `importedAt` afterwards.
inline OriginalRecord original(const QString& sha256, const QString& fileName, qint64 size = 1000) {
  OriginalRecord r;
  r.sha256 = sha256;
  r.size = size;
  r.fileName = fileName;
  r.format = QStringLiteral("epub");
  r.importedAt = at(1);
  return r;
}

inline BookRecord book(const QString& id, const QString& title, const QString& source, const QDateTime& added) {
  BookRecord r;
  r.id = id;
  r.title = title;
  r.sortTitle = title;
  r.currentSource = source;
  r.addedAt = added;
  r.updatedAt = added;
  r.onReaders = true;
  return r;
}

// Filled by position, so it depends on the field order of BookSourceRecord. The third value is the
// first 16 characters of the hash: sha("a") gives "a" and 15 zeros.
inline BookSourceRecord source(const QString& sha256, const QString& bookId, const QDateTime& added) {
  return {sha256, bookId, sha256.left(16), added};
}

inline EditionRecord edition(const QString& id, const QString& source, const QString& key, const QString& pack,
                             const QDateTime& prepared) {
  EditionRecord r;
  r.id = id;
  r.sourceSha256 = source;
  r.preparationKey = key;
  r.profileId = QStringLiteral("x4");
  r.options = QStringLiteral("{}");
  r.fontSet = 16;
  r.compiler = QStringLiteral("0.2.0");
  r.packSha256 = pack;
  r.packSize = 5000;
  r.report = QStringLiteral("{}");
  r.preparedAt = prepared;
  return r;
}

inline ReaderRecord reader(const QString& id, const QString& name, const QString& profile, const QDateTime& firstSeen) {
  ReaderRecord r;
  r.id = id;
  // Padded, then cut, to exactly 16 characters: "r1" becomes "r1" and 14 zeros. Ids that differ
  // only in trailing zeros, such as "r1" and "r10", get the same device id.
  r.deviceId = QString(id).leftJustified(16, QLatin1Char('0')).left(16);
  r.name = name;
  r.profileId = profile;
  r.firmware = QStringLiteral("1.0.0");
  r.fontSet = 16;
  r.firstSeen = firstSeen;
  r.lastSeen = firstSeen;
  return r;
}

inline CatalogEntryRecord entry(qint64 observation, const QString& deviceBookId, const QString& pack) {
  CatalogEntryRecord r;
  r.observationId = observation;
  r.deviceBookId = deviceBookId;
  r.packSha256 = pack;
  // The same size as edition() gives its pack, so the two rows agree by default.
  r.size = 5000;
  r.committed = true;
  r.present = true;
  return r;
}

inline ReaderPositionRecord position(const QString& id, const QString& readerId, const QString& deviceBookId,
                                     qint64 progress, const QString& place, const QDateTime& observed) {
  ReaderPositionRecord r;
  r.id = id;
  r.readerId = readerId;
  r.deviceBookId = deviceBookId;
  r.anchor = QStringLiteral("0");
  r.progress = progress;
  r.place = place;
  r.observedAt = observed;
  // Every position starts as current; a test that wants an older one beside it clears this.
  r.isCurrent = true;
  return r;
}

inline SavedItemRecord savedItem(const QString& id, const std::optional<QString>& bookId, const QDateTime& saved) {
  SavedItemRecord r;
  r.id = id;
  // Derived from the id, so items with different ids also have different origin keys: "s1" gives
  // "mac:s1".
  r.originKey = QStringLiteral("mac:") + id;
  r.kind = QStringLiteral("passage");
  r.bookId = bookId;
  r.quote = QStringLiteral("A quoted line.");
  r.savedAt = saved;
  r.collectedAt = saved;
  return r;
}

inline NoteRevisionRecord note(const QString& id, const QString& item, const QString& text, const QString& replica,
                               const QDateTime& when) {
  NoteRevisionRecord r;
  r.id = id;
  r.savedItemId = item;
  r.text = text;
  r.replicaId = replica;
  r.at = when;
  return r;
}

inline JobRecord job(const QString& id, JobRecord::Kind kind, JobRecord::State state, const QDateTime& created) {
  JobRecord r;
  r.id = id;
  r.kind = kind;
  r.state = state;
  r.createdAt = created;
  r.updatedAt = created;
  return r;
}

inline AppearanceRecord appearanceRow(AppearanceRecord::Scope scope, const QString& subject, std::optional<qint64> size,
                                      std::optional<QString> margins = {}, std::optional<QString> footer = {}) {
  return {scope, subject, size, std::move(margins), std::move(footer), at(1)};
}

}  // namespace vesk::library::testrows
