#include "vesk/backup/restore_service.h"

#include <QUuid>

#include <algorithm>
#include <map>

namespace vesk::backup {

namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

bool exists(DatabaseConnection& c, std::string_view sql, const QString& key) {
  return c.fetchValue<qint64>(sql, key).has_value();
}

bool hasOriginal(DatabaseConnection& c, const QString& sha) {
  return exists(c, "SELECT 1 FROM original WHERE sha256 = ?", sha);
}

std::optional<QString> liveReader(DatabaseConnection& c, const std::optional<QString>& id) {
  if (id && exists(c, "SELECT 1 FROM reader WHERE id = ?", *id)) return id;
  return std::nullopt;
}

}  // namespace

RestoreService::Backup RestoreService::Backup::read(DatabaseConnection& c) {
  Backup b;
  b.originals = c.fetchAll<OriginalRecord>();
  b.books = c.fetchAll<BookRecord>("SELECT * FROM book WHERE removed_at IS NULL");
  b.sources = c.fetchAll<BookSourceRecord>();
  b.editions = c.fetchAll<EditionRecord>();
  b.collections = c.fetchAll<CollectionRecord>("SELECT * FROM collection WHERE removed_at IS NULL");
  b.members = c.fetchAll<CollectionMemberRecord>("SELECT * FROM collection_member WHERE removed_at IS NULL");
  b.saved = c.fetchAll<SavedItemRecord>();
  b.notes = c.fetchAll<NoteRevisionRecord>();
  b.firmware = c.fetchAll<FirmwareBackupRecord>();
  b.places = c.fetchAll<BookPlaceRecord>();
  b.library = LibraryIdentity::read(c);
  return b;
}

qint64 RestoreService::mergeRows(const Backup& backup, DatabaseConnection& live, const QDateTime& at,
                                 std::vector<QString>* withoutFile) const {
  using Kind = library::ObjectStore::Kind;
  auto stored = [&](Kind kind, const QString& sha) { return objects_.contains(kind, sha.toStdString()); };

  // What the backup's library found of a file, damaged, gone or read whole, was of its own disk:
  // a row brought here says only what this library has read of it (the apply records that).
  // A row already here keeps what was read here.
  for (OriginalRecord original : backup.originals)
    if (stored(Kind::originals, original.sha256)) {
      original.missingAt.reset();
      original.damagedAt.reset();
      original.verifiedAt.reset();
      live.insert(original, OnConflict::ignore);
    }

  std::map<QString, QString> books;
  qint64 inserted = 0;
  {
    std::map<QString, QString> owner;
    live.forEachRow("SELECT source_sha256, book_id FROM book_source",
                    [&](const SqlStatement& row) { owner.emplace(row.text(0), row.text(1)); });
    std::map<QString, std::vector<const BookSourceRecord*>> sourcesOf;
    for (const BookSourceRecord& source : backup.sources) sourcesOf[source.bookId].push_back(&source);
    for (const BookRecord& book : backup.books) {
      const std::vector<const BookSourceRecord*>& sources = sourcesOf[book.id];
      const auto known = std::find_if(sources.begin(), sources.end(),
                                      [&](const BookSourceRecord* s) { return owner.contains(s->sourceSha256); });
      if (known != sources.end()) {
        const QString& here = owner[(*known)->sourceSha256];
        books[book.id] = here;
        // A book emptied from the Trash since the backup is brought back as itself: its rows and
        // original never left, only its removal did.
        if (live.execute("UPDATE book SET trashed_at = NULL, removed_at = NULL WHERE id = ? AND removed_at IS NOT NULL",
                         here) > 0)
          ++inserted;
        continue;
      }
      if (!hasOriginal(live, book.currentSource)) {
        // A book whose file the backup never held (it was missing when the backup was made) comes
        // back with its notes, its file told missing, so that it can be added again. One whose copy
        // the backup lost stays behind, as its review said.
        if (backup.originalsLost.contains(book.currentSource)) continue;
        const auto row = std::find_if(backup.originals.begin(), backup.originals.end(),
                                      [&](const OriginalRecord& o) { return o.sha256 == book.currentSource; });
        if (row == backup.originals.end()) continue;
        OriginalRecord missing = *row;
        missing.verifiedAt.reset();
        missing.damagedAt.reset();
        missing.missingAt = at;
        live.insert(missing);
        if (withoutFile) withoutFile->push_back(book.title);
      }
      BookRecord copy = book;
      if (exists(live, "SELECT 1 FROM book WHERE id = ?", copy.id)) copy.id = newId();
      live.insert(copy);
      for (const BookSourceRecord* source : sources) {
        if (!hasOriginal(live, source->sourceSha256)) continue;
        BookSourceRecord moved = *source;
        moved.bookId = copy.id;
        live.insert(moved, OnConflict::ignore);
      }
      books[book.id] = copy.id;
      ++inserted;
    }
  }

  // An edition needs its original in the catalog too, or the whole restore would fail on it: read
  // after the books, so that the prepared copy of one brought back without its file comes too.
  for (const EditionRecord& edition : backup.editions)
    if (stored(Kind::packs, edition.packSha256) && hasOriginal(live, edition.sourceSha256))
      live.insert(edition, OnConflict::ignore);

  for (const BookPlaceRecord& place : backup.places) {
    const auto it = books.find(place.bookId);
    if (it == books.end()) continue;
    BookPlaceRecord moved = place;
    moved.bookId = it->second;
    live.insert(moved, OnConflict::ignore);
  }

  std::map<QString, QString> collections;
  {
    std::map<QString, QString> named;
    live.forEachRow("SELECT id, name FROM collection WHERE removed_at IS NULL",
                    [&](const SqlStatement& row) { named.emplace(row.text(1), row.text(0)); });
    for (const CollectionRecord& collection : backup.collections) {
      if (const auto it = named.find(collection.name); it != named.end()) {
        collections[collection.id] = it->second;
        continue;
      }
      CollectionRecord copy = collection;
      if (exists(live, "SELECT 1 FROM collection WHERE id = ?", copy.id)) copy.id = newId();
      live.insert(copy);
      collections[collection.id] = copy.id;
    }
  }

  for (const CollectionMemberRecord& member : backup.members) {
    const auto collection = collections.find(member.collectionId);
    const auto book = books.find(member.bookId);
    if (collection == collections.end() || book == books.end()) continue;
    live.insert(CollectionMemberRecord{collection->second, book->second, member.addedAt, std::nullopt},
                OnConflict::ignore);
  }

  std::map<QString, QString> saved;
  for (const SavedItemRecord& item : backup.saved) {
    if (const auto existing = live.fetchValue<QString>("SELECT id FROM saved_item WHERE origin_key = ?", item.originKey)) {
      saved[item.id] = *existing;
      continue;
    }
    SavedItemRecord copy = item;
    if (copy.bookId) {
      const auto it = books.find(*copy.bookId);
      copy.bookId = it == books.end() ? std::nullopt : std::optional(it->second);
    }
    copy.readerId = liveReader(live, copy.readerId);
    if (exists(live, "SELECT 1 FROM saved_item WHERE id = ?", copy.id)) copy.id = newId();
    live.insert(copy);
    saved[item.id] = copy.id;
  }

  for (const NoteRevisionRecord& note : backup.notes) {
    const auto it = saved.find(note.savedItemId);
    if (it == saved.end() || exists(live, "SELECT 1 FROM note_revision WHERE id = ?", note.id)) continue;
    NoteRevisionRecord moved = note;
    moved.savedItemId = it->second;
    live.insert(moved);
  }

  for (const FirmwareBackupRecord& firmware : backup.firmware) {
    if (!stored(Kind::firmware, firmware.sha256) ||
        exists(live, "SELECT 1 FROM firmware_backup WHERE sha256 = ?", firmware.sha256))
      continue;
    FirmwareBackupRecord copy = firmware;
    copy.readerId = liveReader(live, copy.readerId);
    if (exists(live, "SELECT 1 FROM firmware_backup WHERE id = ?", copy.id)) copy.id = newId();
    live.insert(copy);
  }
  return inserted;
}

}  // namespace vesk::backup
