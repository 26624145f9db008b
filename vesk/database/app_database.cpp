#include "vesk/database/app_database.h"

#include "vesk/database/catalog_schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>

#include <mutex>

namespace vesk {

DatabaseConfiguration AppDatabase::configuration() {
  DatabaseConfiguration configuration;
  configuration.label = QStringLiteral("vesk.library");
  configuration.foreignKeys = true;
  configuration.prepareDatabase = &AppDatabase::prepareDatabase;
  return configuration;
}

void AppDatabase::prepareDatabase(DatabaseConnection& connection) {
  connection.executeScript("PRAGMA synchronous = FULL");
  // No memory-mapped reads: a library may live on a removable or network disk, where a failed
  // read of a mapped page ends the program instead of reporting an error.
}

bool AppDatabase::isNewer(DatabaseConnection& connection) {
  return migrator().hasUnknownIdentifiers(connection);
}

bool AppDatabase::needsMigration(DatabaseConnection& connection) {
  const std::vector<QString> applied = DatabaseMigrator::appliedIdentifiers(connection);
  const std::vector<QString>& all = migrator().identifiers();
  const bool pending = std::any_of(all.begin(), all.end(), [&](const QString& identifier) {
    return std::find(applied.begin(), applied.end(), identifier) == applied.end();
  });
  return pending && connection.tableExists("book");
}

const DatabaseMigrator& AppDatabase::migrator() {
  // Thread-safe first use; never destroyed, since a library may still open while the process exits.
  static const DatabaseMigrator& shared = *new DatabaseMigrator(makeMigrator());
  return shared;
}

DatabaseMigrator AppDatabase::makeMigrator() {
  DatabaseMigrator migrator;
  migrator.registerScript(QStringLiteral("v1"), catalog_schema::v1);
  migrator.registerScript(QStringLiteral("v2-place-baselines"), catalog_schema::v2PlaceBaselines);
  migrator.registerMigration(QStringLiteral("v3-reader-mac"), &AppDatabase::migrateReaderMAC);
  migrator.registerScript(QStringLiteral("v4-edition-content"), catalog_schema::v4EditionContent);
  migrator.registerScript(QStringLiteral("v5-reader-set"), catalog_schema::v5ReaderSet);
  migrator.registerScript(QStringLiteral("v6-synced-place"), catalog_schema::v6SyncedPlace);
  migrator.registerScript(QStringLiteral("v7-wireless-key"), catalog_schema::v7WirelessKey);
  migrator.registerScript(QStringLiteral("v8-monitored-folders"), catalog_schema::v8MonitoredFolders);
  migrator.registerScript(QStringLiteral("v9-reader-removals"), catalog_schema::v9ReaderRemovals);
  migrator.registerScript(QStringLiteral("v10-table-versions"), catalog_schema::v10TableVersions);
  migrator.registerScript(QStringLiteral("v11-edition-hyphenated"), catalog_schema::v11EditionHyphenated);
  migrator.registerScript(QStringLiteral("v12-backup-left-out"), catalog_schema::v12BackupLeftOut);
  migrator.registerScript(QStringLiteral("v13-snapshot-check"), catalog_schema::v13SnapshotCheck);
  migrator.registerScript(QStringLiteral("v14-original-damaged"), catalog_schema::v14OriginalDamaged);
  migrator.registerScript(QStringLiteral("v15-backup-sources"), catalog_schema::v15BackupSources);
  migrator.registerScript(QStringLiteral("v16-backup-holdings"), catalog_schema::v16BackupHoldings);
  migrator.registerScript(QStringLiteral("v17-holdings-per-folder"), catalog_schema::v17HoldingsPerFolder);
  migrator.registerScript(QStringLiteral("v18-checked-files"), catalog_schema::v18CheckedFiles);
  migrator.registerScript(QStringLiteral("v19-original-gone"), catalog_schema::v19OriginalGone);
  migrator.registerScript(QStringLiteral("v20-damaged-look"), catalog_schema::v20DamagedLook);
  return migrator;
}

namespace {

// Whether the catalog file at `path` records a migration this version doesn't know, read without
// writing anything; false when there is no file or it can't be read.
bool fileIsNewer(const QString& path, Clock* clock) {
  if (!QFileInfo::exists(path)) return false;
  // A read-only look may still make the log and its index beside a catalog in write-ahead mode:
  // those it made go again, so that a catalog refused as newer is left exactly as it was.
  const QString companions[] = {path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
  bool existed[] = {QFileInfo::exists(companions[0]), QFileInfo::exists(companions[1])};
  bool newer = false;
  std::optional<DatabaseError> busy;
  try {
    DatabaseConnection connection(path, DatabaseConnection::Access::readOnly, 0);
    if (clock) connection.waitWhenBusy(clock, AppDatabase::busyWait);
    newer = AppDatabase::isNewer(connection);
  } catch (const DatabaseError& e) {
    // Whatever keeps it from being read is for the full opening to report; a lock waited for
    // already is reported now, rather than waited for twice.
    if (clock && (e.code() & 0xff) == SQLITE_BUSY) busy = e;
  }
  for (int i = 0; i < 2; ++i)
    if (!existed[i]) QFile::remove(companions[i]);
  if (busy) throw *busy;
  return newer;
}

}  // namespace

AppDatabase AppDatabase::open(const QString& root, const std::function<void(AppDatabase&)>& beforeMigrating,
                              std::shared_ptr<Clock> clock) {
  const QString path = QDir(root).filePath(QLatin1StringView(fileName));
  // Decided before the pool opens: opening it switches the file to write-ahead logging.
  if (fileIsNewer(path, clock.get())) throw Newer();
  DatabaseConfiguration opening = configuration();
  opening.openingWait = busyWait;
  opening.writeWait = writeWait;
  opening.mainThreadWriteWait = mainThreadWriteWait;
  opening.openingClock = std::move(clock);
  AppDatabase database{std::make_shared<DatabasePool>(path, std::move(opening))};
  DatabasePool& pool = *database.writer;
  if (pool.read([](DatabaseConnection& connection) { return isNewer(connection); })) throw Newer();
  if (pool.read([](DatabaseConnection& connection) { return needsMigration(connection); }) &&
      beforeMigrating) {
    beforeMigrating(database);
  }
  migrator().migrate(pool);
  ensureLibraryID(pool);
  pool.finishOpening();
  pool.closeReaders();
  return database;
}

bool AppDatabase::heldElsewhere(const QString& path) {
  if (!QFileInfo::exists(path)) return false;
  try {
    DatabaseConnection connection(path, DatabaseConnection::Access::readWrite, 0);
    // The lock an opening needs, taken and let go with nothing written.
    connection.executeScript("BEGIN EXCLUSIVE; ROLLBACK");
    return false;
  } catch (const DatabaseError& e) {
    const int code = e.code() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
  }
}

void AppDatabase::ensureLibraryID(DatabasePool& pool) {
  const auto known = [](DatabaseConnection& c) {
    return c.fetchValue<QString>("SELECT value FROM library_meta WHERE key = 'library_id'").has_value();
  };
  if (pool.read(known)) return;
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  pool.write([&](DatabaseConnection& c) {
    c.execute("INSERT OR IGNORE INTO library_meta (key, value) VALUES ('library_id', ?)", id);
  });
}

std::vector<QString> AppDatabase::quickCheck() const {
  return writer->read(
      [](DatabaseConnection& connection) { return connection.fetchValues<QString>("PRAGMA quick_check"); });
}

std::optional<QString> normalizedMacAddress(QStringView text) {
  QString digits;
  for (QChar c : text) {
    const char16_t u = c.toLower().unicode();
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')) digits += QChar(u);
  }
  if (digits.size() != 12 || digits == QLatin1StringView("000000000000")) return std::nullopt;
  QString mac;
  for (int i = 0; i < 12; i += 2) {
    if (i) mac += u':';
    mac += digits.mid(i, 2);
  }
  return mac;
}

bool isDefaultReaderName(QStringView name, QStringView profileId) {
  // The models' display names without the maker's word, as the reader store names readers.
  static const std::pair<QLatin1StringView, QLatin1StringView> models[] = {
      {QLatin1StringView("x3"), QLatin1StringView("X3")},
      {QLatin1StringView("x4"), QLatin1StringView("X4")},
      {QLatin1StringView("x4pro"), QLatin1StringView("X4 Pro")},
      {QLatin1StringView("x4c"), QLatin1StringView("X4 Classic")},
  };
  QString base = QStringLiteral("Reader");
  for (const auto& [id, shortName] : models) {
    if (profileId == id) base = shortName;
  }
  if (name == base) return true;
  if (name.size() != base.size() + 5 || !name.startsWith(base) || name[base.size()] != u' ') return false;
  for (QChar c : name.sliced(base.size() + 1)) {
    const char16_t u = c.unicode();
    if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F'))) return false;
  }
  return true;
}

}  // namespace vesk
