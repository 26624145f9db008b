#include "tests/support/library/earlier_library.h"

#include "tests/support/epub/epub_builder.h"
#include "vesk/backup/catalog_revisions.h"
#include "vesk/backup/folder_backup.h"
#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/database/database_connection.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/import/import_service.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/engine_identity.h"
#include "vesk/library/object_store.h"
#include "vesk/library/preparation_key.h"
#include "vesk/preparation/compiler.h"
#include "vesk/preparation/edition_row.h"
#include "vesk/preparation/preparation_needs.h"
#include "vesk/preparation/preparation_queue.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <map>
#include <mutex>
#include <span>
#include <stdexcept>

namespace vesk::test {
namespace {

using library::ObjectStore;
using library::PrepareOptions;

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

// The engine build that typeset the library's copies: not this one, so every copy a reader wants
// is made again after the update, as it is for a person.
library::EngineIdentity earlierEngine() { return {library::EngineIdentity::current().fontSet, QStringLiteral("earlier")}; }

struct Book {
  const char* id;
  const char* title;
  const char* author;
  const char* file;
  QByteArray bytes;
};

QByteArray hollowRoad() {
  std::string body;
  for (int chapter = 1; chapter <= 3; ++chapter) {
    body = "<h1>Chapter " + std::to_string(chapter) + "</h1>";
    for (int i = 0; i < 6; ++i)
      body += "<p>The road ran on through the unremarkable countryside, past hedgerows and "
              "extraordinarily patient cattle, towards a village nobody remembered naming.</p>";
  }
  const auto bytes = EpubBuilder()
                         .metadata("<dc:title>The Hollow Road</dc:title><dc:creator>Ada Merrow</dc:creator>"
                                   "<dc:language>en</dc:language><dc:identifier id=\"uid\">urn:uuid:hollow</dc:identifier>")
                         .chapter("c1", "c1.xhtml", body)
                         .build();
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray markdown(const char* title, const char* line) {
  QByteArray text = QByteArray("# ") + title + "\n\n";
  for (int i = 0; i < 12; ++i) text += QByteArray(line) + "\n\n";
  return text;
}

const std::vector<Book>& books() {
  static const std::vector<Book> all{
      {"B-road", "The Hollow Road", "Ada Merrow", "hollow-road.epub", hollowRoad()},
      {"B-salt", "Salt and Iron", "Tomas Reyl", "salt-and-iron.md",
       markdown("Salt and Iron", "Salt came up the river in barrels and went down again as iron, year after year.")},
      {"B-gone", "An Old Almanac", "Anonymous", "old-almanac.md",
       markdown("An Old Almanac", "Plant beans when the elm leaves are the size of a mouse's ear.")},
      {"B-lost", "The Missing Atlas", "Ines Vau", "missing-atlas.md",
       markdown("The Missing Atlas", "Every map in it showed a coast that had since moved.")},
  };
  return all;
}

const Book& bookNamed(const char* id) {
  for (const Book& b : books())
    if (QLatin1StringView(b.id) == QLatin1StringView(id)) return b;
  throw std::logic_error("no such fixture book");
}

QString sha256Of(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

PrepareOptions optionsFor(const char* profile, std::optional<std::int64_t> size = std::nullopt) {
  PrepareOptions options = import::ImportService::firstOptions(*library::DeviceProfile::profile(QString::fromLatin1(profile)));
  if (size) options.size = size;
  return options;
}

// One typeset copy, made once per process: every version's library holds the same packs.
const preparation::Prepared& typeset(const Book& book, const PrepareOptions& options) {
  static std::mutex mutex;
  static std::map<std::pair<QString, QByteArray>, preparation::Prepared> made;
  const std::lock_guard lock(mutex);
  const auto key = std::pair{QString::fromLatin1(book.id), options.toJson()};
  auto it = made.find(key);
  if (it == made.end()) {
    preparation::Prepared prepared = preparation::Compiler::prepareSync(book.bytes, QString::fromLatin1(book.file), options, {}, {});
    // Stamped by the earlier engine (bytes 16–19 hold the version): the same pages in a pack of
    // another name than this engine's.
    for (int i = 16; i < 20; ++i) prepared.pack[i] = char(i == 16 ? 1 : 0);
    it = made.emplace(key, std::move(prepared)).first;
  }
  return it->second;
}

// One edition row as the version that wrote it kept it.
struct Edition {
  const char* id;
  const char* book;
  const char* profile;
  std::optional<std::int64_t> size;
  QDateTime preparedAt;
  // Written before the content hash and the hyphenation answer were kept: they stay empty.
  bool early;
};

class Builder {
 public:
  explicit Builder(const EarlierLibrary::Options& options)
      : options_(options),
        identifiers_(AppDatabase::migrator().identifiers()),
        applied_(options.lastMigration.isEmpty()
                     ? 1
                     : std::size_t(std::find(identifiers_.begin(), identifiers_.end(), options.lastMigration) -
                                   identifiers_.begin()) +
                           1),
        quitAt_(options.quitAt.isValid() ? options.quitAt : QDateTime(QDate(2026, 2, 28), QTime(21, 0), QTimeZone::utc())),
        clock_(quitAt_) {
    if (applied_ > identifiers_.size()) throw std::logic_error("no such migration");
    QDir().mkpath(options.root);
    QDir().mkpath(options.outside);
  }

  EarlierLibrary::Made build() {
    const ObjectStore objects(options_.root.toStdString());
    {
      AppDatabase database{std::make_shared<DatabasePool>(QDir(options_.root).filePath(AppDatabase::fileName),
                                                          AppDatabase::configuration())};
      AppDatabase::migrator().migrate(*database.writer, identifiers_[applied_ - 1]);
      AppDatabase::ensureLibraryID(*database.writer);
      database.writer->write([&](DatabaseConnection& c) {
        fillBooks(c, objects);
        fillEditions(c, objects);
        fillCollections(c);
        fillReaders(c);
        fillSavedItems(c);
        fillJobs(c);
        if (has("v8-monitored-folders")) fillMonitoredFolder(c);
        fillJournal(c);
      });
      fillBackup(database, objects);
      backup::CatalogRevisions::take(*database.writer, backup::CatalogRevisions::folderIn(options_.root),
                                     QString(backup::CatalogRevisions::whenQuit), quitAt_,
                                     backup::CatalogRevisions::defaultKeep);
      // A clean quit leaves no log beside the catalog.
      database.writer->closeLog();
    }
    return made_;
  }

 private:
  bool has(const char* migration) const {
    const auto at = std::find(identifiers_.begin(), identifiers_.end(), QString::fromLatin1(migration));
    return std::size_t(at - identifiers_.begin()) < applied_;
  }

  QDateTime daysBefore(int days) const { return quitAt_.addDays(-days); }

  QString source(const char* book) const { return sources_.at(QString::fromLatin1(book)); }

  void fillBooks(DatabaseConnection& c, const ObjectStore& objects) {
    int order = 0;
    for (const Book& b : books()) {
      const QString id = QString::fromLatin1(b.id);
      QString sha;
      if (id == QLatin1String("B-lost")) {
        sha = sha256Of(b.bytes);  // imported, then lost from the store
      } else {
        sha = QString::fromStdString(objects.put(bytesOf(b.bytes), ObjectStore::Kind::originals));
      }
      sources_[id] = sha;
      const QDateTime added = daysBefore(300 - 10 * order++);
      const QString format = QString::fromLatin1(b.file).endsWith(QLatin1String(".epub")) ? QStringLiteral("EPUB")
                                                                                            : QStringLiteral("Markdown");
      c.execute("INSERT INTO original (sha256, size, file_name, format, imported_at, verified_at, missing_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                sha, qint64(b.bytes.size()), QString::fromLatin1(b.file), format, added, added,
                id == QLatin1String("B-lost") ? std::optional(daysBefore(20)) : std::nullopt);
      const bool gone = id == QLatin1String("B-gone");
      c.execute("INSERT INTO book (id, title, authors, sort_title, sort_author, language, reading_status, "
                "reading_status_at, added_at, updated_at, trashed_at, removed_at, current_source) "
                "VALUES (?, ?, ?, ?, ?, 'en', ?, ?, ?, ?, ?, ?, ?)",
                id, QString::fromUtf8(b.title), QString::fromUtf8(b.author), QString::fromUtf8(b.title),
                QString::fromUtf8(b.author).section(u' ', -1), id == QLatin1String("B-road") ? "reading" : "unread",
                daysBefore(30), added, gone ? daysBefore(5) : added, gone ? std::optional(daysBefore(9)) : std::nullopt,
                gone ? std::optional(daysBefore(5)) : std::nullopt, sha);
      c.execute("INSERT INTO book_source (source_sha256, book_id, device_book_id, added_at) VALUES (?, ?, ?, ?)", sha, id,
                sha.left(16), added);
      if (gone) {
        made_.removedBookIds << id;
      } else {
        made_.bookIds << id;
        made_.bookTitles << QString::fromUtf8(b.title);
      }
    }
    // Books kept on readers: chosen per reader before "v5-reader-set", one switch per book since.
    if (has("v5-reader-set")) {
      c.execute("UPDATE book SET on_readers = (id IN ('B-road', 'B-salt')), on_readers_at = ?", daysBefore(200));
    }
  }

  void fillEditions(DatabaseConnection& c, const ObjectStore& objects) {
    const std::vector<Edition> editions{
        // The copy an earlier appearance asked for, long replaced: nothing keeps it.
        {"E-road-old", "B-road", "x4", 21, daysBefore(280), true},
        {"E-road-x4", "B-road", "x4", std::nullopt, daysBefore(200), true},
        {"E-salt-x4", "B-salt", "x4", std::nullopt, daysBefore(190), false},
        // The desk reader's copy, typeset but never sent: its source's newest edition.
        {"E-road-x3", "B-road", "x3", std::nullopt, daysBefore(100), false},
    };
    for (const Edition& e : editions) {
      const PrepareOptions options = optionsFor(e.profile, e.size);
      const preparation::Prepared& prepared = typeset(bookNamed(e.book), options);
      const QString pack = QString::fromStdString(objects.put(bytesOf(prepared.pack), ObjectStore::Kind::packs));
      EditionRecord row = preparation::editionRow(prepared, pack, source(e.book), options, e.preparedAt, earlierEngine());
      row.id = QString::fromLatin1(e.id);
      insertEdition(c, row, e.early);
      packs_[row.id] = pack;
      if (row.id == QLatin1String("E-road-x4")) roadCopy_ = row;
    }
    made_.unneededPack = packs_.at(QStringLiteral("E-road-old"));
    made_.supersededPack = packs_.at(QStringLiteral("E-road-x3"));

    for (int i = 0; i < options_.unknownAnswers; ++i) {
      if (!has("v11-edition-hyphenated")) throw std::logic_error("unknown answers need the hyphenation column");
      // Young, so that no replanning drops them before they are answered.
      EditionRecord row = roadCopy_;
      row.id = QStringLiteral("E-unknown-%1").arg(i, 5, 10, QLatin1Char('0'));
      row.preparationKey = QStringLiteral("unknown-%1").arg(i);
      row.preparedAt = quitAt_.addSecs(-1800);
      insertEdition(c, row, true);
      made_.unknownAnswerIds << row.id;
    }
  }

  void insertEdition(DatabaseConnection& c, const EditionRecord& row, bool early) {
    c.execute("INSERT INTO edition (id, source_sha256, preparation_key, profile_id, geometry, options, font_set, "
              "compiler, pack_sha256, pack_size, report, missing_glyphs, prepared_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              row.id, row.sourceSha256, row.preparationKey, row.profileId, row.geometry, row.options, row.fontSet,
              row.compiler, row.packSha256, row.packSize, QString::fromUtf8(row.report), row.missingGlyphs,
              row.preparedAt);
    if (early) return;
    if (has("v4-edition-content") && row.contentSha256)
      c.execute("UPDATE edition SET content_sha256 = ? WHERE id = ?", *row.contentSha256, row.id);
    if (has("v11-edition-hyphenated") && row.hyphenated)
      c.execute("UPDATE edition SET hyphenated = ? WHERE id = ?", *row.hyphenated, row.id);
  }

  void fillCollections(DatabaseConnection& c) {
    c.execute("INSERT INTO collection (id, name, sort_index, created_at) VALUES ('C-fav', 'Favourites', 0, ?)",
              daysBefore(250));
    c.execute("INSERT INTO collection (id, name, sort_index, created_at, removed_at) VALUES ('C-old', 'Old shelf', 1, ?, ?)",
              daysBefore(250), daysBefore(60));
    for (const char* book : {"B-road", "B-salt"})
      c.execute("INSERT INTO collection_member (collection_id, book_id, added_at) VALUES ('C-fav', ?, ?)", book,
                daysBefore(240));
    c.execute("INSERT INTO collection_member (collection_id, book_id, added_at, removed_at) VALUES ('C-fav', 'B-gone', ?, ?)",
              daysBefore(240), daysBefore(9));
    made_.collections << QStringLiteral("Favourites");
  }

  void fillReaders(DatabaseConnection& c) {
    const qint64 fontSet = library::EngineIdentity::current().fontSet;
    c.execute("INSERT INTO reader (id, device_id, name, profile_id, firmware, font_set, first_seen, last_seen) "
              "VALUES ('R-kitchen', 'aaaaaaaaaaaaaaaa', 'Kitchen reader', 'x4', '1.0.0', ?, ?, ?), "
              "       ('R-desk', 'cccccccccccccccc', 'Desk reader', 'x3', '1.0.0', ?, ?, ?)",
              fontSet, daysBefore(260), daysBefore(2), fontSet, daysBefore(120), daysBefore(40));
    if (has("v3-reader-mac")) c.execute("UPDATE reader SET mac = 'aa:bb:cc:dd:ee:01' WHERE id = 'R-kitchen'");
    made_.readers << QStringLiteral("Kitchen reader") << QStringLiteral("Desk reader");

    // What the kitchen reader held when last seen: the copies its last transfer put there.
    c.execute("INSERT INTO catalog_observation (reader_id, generation, free_bytes, total_bytes, observed_at) "
              "VALUES ('R-kitchen', 7, 400000000, 512000000, ?)",
              daysBefore(2));
    const qint64 observation = c.lastInsertedRowId();
    const QString transfer = QStringLiteral("0123456789abcdef0123456789abcdef");
    c.execute("INSERT INTO transfer_job (op_id, reader_id, baseline_generation, target_generation, status, phase, "
              "attempts, reviewed_at, updated_at) VALUES (?, 'R-kitchen', 6, 7, 'committed', 'complete', 1, ?, ?)",
              transfer, daysBefore(190), daysBefore(190));
    for (const auto& [book, edition] : {std::pair{"B-road", "E-road-x4"}, std::pair{"B-salt", "E-salt-x4"}}) {
      const QString device = source(book).left(16);
      const QString pack = packs_.at(QString::fromLatin1(edition));
      const QString title = QString::fromUtf8(bookNamed(book).title);
      c.execute("INSERT INTO catalog_entry (observation_id, device_book_id, title, pack_sha256, size, committed, present, "
                "hand_copy, unreadable) VALUES (?, ?, ?, ?, 1000, 1, 1, 0, 0)",
                observation, device, title, pack);
      c.execute("INSERT INTO transfer_item (op_id, kind, book_id, device_book_id, pack_sha256, size, title, acked_bytes) "
                "VALUES (?, 'add', ?, ?, ?, 1000, ?, 1000)",
                transfer, book, device, pack, title);
    }
    if (!has("v5-reader-set")) {
      for (const char* book : {"B-road", "B-salt"})
        c.execute("INSERT INTO reader_selection (reader_id, book_id, intent, set_at) VALUES ('R-kitchen', ?, 'include', ?)",
                  book, daysBefore(200));
    }

    // Where the kitchen reader was in the road book, and the desk reader taking that place.
    const QString road = source("B-road").left(16);
    c.execute("INSERT INTO reader_cursor (reader_id, epoch, offset, snapshot_generation) VALUES ('R-kitchen', 1, 320, 7)");
    c.execute("INSERT INTO reader_event (reader_id, event_key, epoch, seq, type, device_book_id, payload, received_at) "
              "VALUES ('R-kitchen', 'aaaaaaaaaaaaaaaa:1', 1, 1, 'passage', ?, '{}', ?)",
              road, daysBefore(3));
    c.execute("INSERT INTO reader_position (id, reader_id, device_book_id, source_sha256, epoch, generation, anchor, "
              "progress, place, observed_at, is_current) VALUES ('P-kitchen', 'R-kitchen', ?, ?, 1, 7, "
              "'00000000000000aa', 40, 'Chapter 2', ?, 1)",
              road, source("B-road"), daysBefore(2));
    made_.placeBookTitle = QStringLiteral("The Hollow Road");
    made_.placeReader = QStringLiteral("Kitchen reader");
    made_.placeProgress = 40;
    c.execute("INSERT INTO place_application (op_id, reader_id, device_book_id, from_position_id, anchor, status, "
              "updated_at) VALUES ('fedcba9876543210fedcba9876543210', 'R-desk', ?, 'P-kitchen', '00000000000000aa', "
              "'applied', ?)",
              road, daysBefore(2));
    if (!has("v6-synced-place")) {
      c.execute("INSERT INTO place_decision (book_id, decision, at) VALUES ('B-road', 'keep', ?)", daysBefore(2));
    } else {
      c.execute("INSERT INTO book_place (book_id, source_sha256, device_book_id, anchor, progress, place, read_at, "
                "reader_id, position_id, updated_at) VALUES ('B-road', ?, ?, '00000000000000aa', 40, 'Chapter 2', ?, "
                "'R-kitchen', 'P-kitchen', ?)",
                source("B-road"), road, daysBefore(2), daysBefore(2));
    }
    if (has("v9-reader-removals")) {
      c.execute("INSERT INTO reader_removal (id, reader_id, device_book_id, pack_sha256, size, hand_copy, requested_at, "
                "cleared_at) VALUES ('RM-1', 'R-kitchen', '9e8d7c6b5a493827', ?, 4800, 1, ?, ?)",
                QString(64, u'7'), daysBefore(50), daysBefore(49));
    }
  }

  void fillSavedItems(DatabaseConnection& c) {
    const QString replica = QStringLiteral("5C0A7B4E-1D2F-4A3B-9C8D-7E6F5A4B3C2D");
    c.execute("INSERT INTO library_meta (key, value) VALUES ('replica_id', ?)", replica);
    c.execute("INSERT INTO saved_item (id, origin_key, kind, book_id, source_sha256, start_anchor, quote, place, "
              "reader_id, saved_at, collected_at) VALUES ('S-passage', 'aaaaaaaaaaaaaaaa:1', 'passage', 'B-road', ?, "
              "'00000000000000a0', 'past hedgerows and extraordinarily patient cattle', 'Chapter 1', 'R-kitchen', ?, ?)",
              source("B-road"), daysBefore(3), daysBefore(3));
    // A note written and then rewritten: the first version is kept, superseded.
    c.execute("INSERT INTO note_revision (id, saved_item_id, parent_id, text, replica_id, origin, at, superseded) "
              "VALUES ('N-1', 'S-passage', NULL, 'Cattle again?', ?, 'mac', ?, 1), "
              "       ('N-2', 'S-passage', 'N-1', 'The cattle are the narrator.', ?, 'mac', ?, 0)",
              replica, daysBefore(3), replica, daysBefore(1));
    c.execute("INSERT INTO saved_item (id, origin_key, kind, book_id, source_sha256, quote, saved_at, collected_at) "
              "VALUES ('S-here', 'mac:2F7B1C3A-0000-4000-8000-000000000001', 'passage', 'B-salt', ?, "
              "'went down again as iron', ?, ?)",
              source("B-salt"), daysBefore(8), daysBefore(8));
    c.execute("INSERT INTO note_revision (id, saved_item_id, text, replica_id, origin, at) "
              "VALUES ('N-3', 'S-here', 'Trade route for the essay.', ?, 'mac', ?)",
              replica, daysBefore(8));
    made_.savedItemIds << QStringLiteral("S-passage") << QStringLiteral("S-here");
    made_.noteTexts << QStringLiteral("The cattle are the narrator.") << QStringLiteral("Trade route for the essay.");
  }

  void fillJobs(DatabaseConnection& c) {
    struct Job {
      const char* id;
      const char* state;
      const char* book;
      const char* profile;
      std::optional<std::int64_t> size;
      const char* reader;
      int daysAgo;
      const char* error;
    };
    // Only the salt book's copies are still to make: its old copies stay on the kitchen reader,
    // so what these jobs make changes nothing the replanning looks at.
    const Job jobs[] = {
        {"J-complete", "complete", "B-road", "x4", std::nullopt, "R-kitchen", 200, nullptr},
        {"J-failed", "failed", "B-lost", "x4", std::nullopt, "R-kitchen", 20, "The original file isn’t in the library."},
        {"J-canceled", "canceled", "B-salt", "x4", 14, "R-kitchen", 10, nullptr},
        {"J-queued", "queued", "B-salt", "x4", 24, "R-kitchen", 1, nullptr},
        // Under way when that version last stopped.
        {"J-running", "running", "B-salt", "x3", std::nullopt, "R-desk", 1, nullptr},
    };
    for (const Job& j : jobs) {
      const PrepareOptions options = optionsFor(j.profile, j.size);
      const QString key = earlierEngine().editionKey(options, earlierEngine().fontSet).value();
      const bool active = QLatin1StringView(j.state) == QLatin1String("queued") ||
                          QLatin1StringView(j.state) == QLatin1String("running");
      const QDateTime at = daysBefore(j.daysAgo);
      c.execute("INSERT INTO job (id, kind, state, priority, book_id, reader_id, dedupe_key, params, title, detail, "
                "attempts, error, created_at, updated_at, finished_at) "
                "VALUES (?, 'prepare', ?, 0, ?, ?, ?, ?, ?, '', 1, ?, ?, ?, ?)",
                j.id, j.state, j.book, j.reader, preparation::dedupeKey(source(j.book), key),
                preparation::PreparationQueue::Params{source(j.book), options}.toJson(),
                QStringLiteral("Preparing “%1”").arg(QString::fromUtf8(bookNamed(j.book).title)),
                j.error ? std::optional(QString::fromUtf8(j.error)) : std::nullopt, at, at,
                active ? std::nullopt : std::optional(at.addSecs(30)));
    }
  }

  void fillMonitoredFolder(DatabaseConnection& c) {
    const QString folder = QDir(options_.outside).filePath(QStringLiteral("Books"));
    QDir().mkpath(folder);
    const Book& salt = bookNamed("B-salt");
    const QString path = QDir(folder).filePath(QString::fromLatin1(salt.file));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(salt.bytes) != salt.bytes.size())
      throw std::runtime_error("fixture folder unwritable");
    file.close();
    const std::string canonical = import::FolderMonitor::canonicalPath(folder.toStdString());
    const auto seen = import::FolderMonitor::seen(path.toStdString()).value();
    c.execute("INSERT INTO monitored_folder (id, bookmark, display_path, volume_id, root_id, created_at, updated_at, "
              "last_scan) VALUES ('F-books', ?, ?, ?, ?, ?, ?, ?)",
              import::FolderMonitor::bookmark(canonical), QString::fromStdString(canonical),
              import::FolderMonitor::volumeUUID(canonical), import::FolderMonitor::rootIdentity(canonical),
              daysBefore(150), daysBefore(150), daysBefore(1));
    c.execute("INSERT INTO monitored_file (id, folder_id, path, resource_id, book_id, role, size, modified_at, "
              "observed_sha256, accepted_sha256, revision, updated_at) "
              "VALUES ('MF-salt', 'F-books', ?, ?, 'B-salt', 'follow', ?, ?, ?, ?, 1, ?)",
              QString::fromLatin1(salt.file), seen.resourceID, qint64(seen.size), seen.modifiedAt, source("B-salt"),
              source("B-salt"), daysBefore(1));
    made_.monitoredFolder = QString::fromStdString(canonical);
  }

  void fillJournal(DatabaseConnection& c) {
    const std::tuple<const char*, const char*, int> ops[] = {
        {"import", "Added 4 books", 300},
        {"collection", "Created collection “Favourites”", 250},
        {"trash", "Moved “An Old Almanac” to Trash", 9},
        {"empty-trash", "Emptied Trash: 1 book", 5},
    };
    int n = 0;
    for (const auto& [kind, summary, daysAgo] : ops)
      c.execute("INSERT INTO library_op (op_id, kind, summary, at) VALUES (?, ?, ?, ?)", QStringLiteral("OP-%1").arg(++n),
                kind, QString::fromUtf8(summary), daysBefore(daysAgo));
  }

  // A finished backup, made as that version made it, and the sentence it left for what it
  // couldn't hold: kept as the backup's error until "v12-backup-left-out" gave it its own place.
  void fillBackup(const AppDatabase& database, const ObjectStore& objects) {
    const QString folder = QDir(options_.outside).filePath(QStringLiteral("Backups"));
    QDir().mkpath(folder);
    const auto made = backup::FolderBackup(database, objects, clock_).make(backup::FolderBackup::Scope::complete, folder);
    made_.backupFolder = QString::fromStdString(import::FolderMonitor::canonicalPath(folder.toStdString()));
    made_.leftOutText = QStringLiteral(
        "The backup finished without the original of 1 book, missing from this computer’s library: “The Missing "
        "Atlas”. Restore them from an earlier backup or add them again.");
    made_.leftOutNow = QStringLiteral(
        "The backup finished without the original of 1 book, missing from this computer’s library: “The Missing "
        "Atlas”. Add its file again.");
    made_.leftOutBooks = 1;
    database.writer->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO backup_destination (id, bookmark, display_path, scope, automatic, keep, last_run, "
                "last_verified, last_error) VALUES ('D-backups', ?, ?, 'complete', 1, 12, ?, ?, ?)",
                import::FolderMonitor::bookmark(made_.backupFolder.toStdString()), made_.backupFolder,
                made.snapshot.created, made.snapshot.created,
                has("v12-backup-left-out") ? std::nullopt : std::optional(made_.leftOutText));
      if (has("v12-backup-left-out"))
        c.execute("UPDATE backup_destination SET left_out = ?, left_out_books = ?", made_.leftOutText, made_.leftOutBooks);
    });
  }

  EarlierLibrary::Options options_;
  std::vector<QString> identifiers_;
  std::size_t applied_;
  QDateTime quitAt_;
  ManualClock clock_;
  std::map<QString, QString> sources_;  // by book id
  std::map<QString, QString> packs_;    // by edition id
  EditionRecord roadCopy_;  // the kitchen reader's copy of the road book
  EarlierLibrary::Made made_;
};

}  // namespace

EarlierLibrary::Made EarlierLibrary::build(const Options& options) { return Builder(options).build(); }

}  // namespace vesk::test
