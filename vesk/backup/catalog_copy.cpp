#include "vesk/backup/catalog_copy.h"

#include "vesk/backup/backup_files.h"
#include "vesk/database/database_error.h"

#include <sqlite3.h>

namespace vesk::backup {

namespace {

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
  connection->executeScript("PRAGMA foreign_keys = ON");
  return connection;
}

std::unique_ptr<DatabaseConnection> copyCatalog(DatabasePool& pool, const QString& path) {
  auto destination = std::make_unique<DatabaseConnection>(path, DatabaseConnection::Access::readWrite, 0);
  pool.backup(*destination);
  useRollbackJournal(*destination);
  destination->executeScript("PRAGMA foreign_keys = ON");
  return destination;
}

void closeCatalogFile(std::unique_ptr<DatabaseConnection> connection, const QString& path) {
  useRollbackJournal(*connection);
  connection.reset();
  syncPath(path);
}

}  // namespace vesk::backup
