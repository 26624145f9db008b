/*
 * Opens, copies, compacts and closes catalog files kept apart from the live database. Opened files
 * and copies are switched to a rollback journal with foreign keys enforced, and closeCatalogFile
 * ends their use. Tests can make compaction fail through one shared hook, guarded by a mutex.
 */
#include "vesk/backup/catalog_copy.h"

#include "vesk/backup/backup_files.h"
#include "vesk/database/database_error.h"

#include <QFile>

#include <sqlite3.h>

#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::backup {

namespace {

std::mutex compactionFaultMutex;
CompactionFault compactionFault;

[[noreturn]] void throwSqlite(sqlite3* db, int code) {
  throw DatabaseError(DatabaseError::Kind::sqlite,
                      db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code)), code);
}

void useRollbackJournal(DatabaseConnection& connection) {
  // A copy made by the online backup carries the source's WAL flag in its header.
  connection.executeScript("PRAGMA journal_mode = DELETE");
}

}  // namespace

std::unique_ptr<DatabaseConnection> openCatalogFile(const QString& path, bool untrusted) {
  auto connection = std::make_unique<DatabaseConnection>(path, DatabaseConnection::Access::readWrite, 0);
  if (untrusted) {
    sqlite3* db = connection->handle();
    int code = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (code == SQLITE_OK) code = sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    if (code != SQLITE_OK) throwSqlite(db, code);
    connection->executeScript("PRAGMA cell_size_check = ON");
  }
  useRollbackJournal(*connection);
  // SQLite keeps this setting per connection, not in the file, so it has to be set again at each
  // opening.
  connection->executeScript("PRAGMA foreign_keys = ON");
  return connection;
}

std::unique_ptr<DatabaseConnection> copyCatalog(DatabasePool& pool, const QString& path) {
  auto destination = std::make_unique<DatabaseConnection>(path, DatabaseConnection::Access::readWrite, 0);
  pool.backup(*destination);
  // This has to follow the backup, whose pages bring the source's header with them.
  useRollbackJournal(*destination);
  destination->executeScript("PRAGMA foreign_keys = ON");
  return destination;
}

void compactInto(DatabaseConnection& connection, const QString& path) {
  {
    // The lock is held while the fault runs, so a fault that calls setCompactionFault would
    // deadlock.
    const std::lock_guard lock(compactionFaultMutex);
    if (compactionFault)
      if (const int code = compactionFault(path); code != SQLITE_OK) throwSqlite(nullptr, code);
  }
  // What little temporary work is left (a statement's journal, a sort) stays in memory.
  connection.executeScript("PRAGMA temp_store = MEMORY");
  // SQLite refuses this inside an open transaction or onto a file that already has content.
  connection.execute("VACUUM INTO ?", path);
}

void setCompactionFault(CompactionFault fault) {
  const std::lock_guard lock(compactionFaultMutex);
  compactionFault = std::move(fault);
}

QString sqliteTemporaryFolder() {
  const char* named[] = {std::getenv("SQLITE_TMPDIR"), std::getenv("TMPDIR"), "/var/tmp", "/usr/tmp", "/tmp"};
  // With SQLITE_TMPDIR unset and TMPDIR naming a deleted folder, /var/tmp is tried next. Creating
  // files in a folder takes both write and search permission.
  for (const char* folder : named) {
    struct stat info {};
    if (folder && ::stat(folder, &info) == 0 && S_ISDIR(info.st_mode) && ::access(folder, W_OK | X_OK) == 0)
      return QFile::decodeName(folder);
  }
  return {};
}

void closeCatalogFile(std::unique_ptr<DatabaseConnection> connection, const QString& path) {
  useRollbackJournal(*connection);
  // Closing comes before the sync, so that whatever SQLite still writes on closing is covered by
  // it.
  connection.reset();
  syncPath(path);
}

}  // namespace vesk::backup
