#pragma once

#include "vesk/database/database_connection.h"
#include "vesk/database/database_pool.h"

#include <QString>

#include <memory>

namespace vesk::backup {

// A single-connection database on a copy of a catalog (a revision, a backup's
// catalog, a restore's working copy): foreign keys enforced and a rollback
// journal, so that a killed process never leaves "-wal" or "-shm" beside it.
// `untrusted` is for files from outside: defensive mode, no trusted schema.
std::unique_ptr<DatabaseConnection> openCatalogFile(const QString& path, bool untrusted = false);

// Copies `pool`'s catalog, as of one consistent read, into the file at `path`
// (created, or overwritten page by page) through SQLite's online backup, and
// returns the copy open as above. Throws DatabaseError.
std::unique_ptr<DatabaseConnection> copyCatalog(DatabasePool& pool, const QString& path);

// Closes the copy and syncs its file to stable storage; throws DatabaseError or
// Failure.
void closeCatalogFile(std::unique_ptr<DatabaseConnection> connection, const QString& path);

}  // namespace vesk::backup
