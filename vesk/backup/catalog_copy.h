#pragma once

#include "vesk/database/database_connection.h"
#include "vesk/database/database_pool.h"

#include <QString>

#include <functional>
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

// Writes a compacted copy of `connection`'s database into the new file `path` (VACUUM INTO): its
// work needs room beside `path` only, none in SQLite's temporary folder, which may be full on a
// computer whose own disk is. The copy is not synced. Throws DatabaseError.
void compactInto(DatabaseConnection& connection, const QString& path);
// For tests of a compaction that fails: while set, compactInto first asks `fault`, and fails with
// the SQLite result code it answers (SQLITE_OK lets it run).
using CompactionFault = std::function<int(const QString& path)>;
void setCompactionFault(CompactionFault fault);

// The folder SQLite writes its temporary files in, looked for as it looks: SQLITE_TMPDIR, TMPDIR,
// /var/tmp, /usr/tmp, /tmp, the first that is a folder it may write to. Empty when none is.
QString sqliteTemporaryFolder();

// Closes the copy and syncs its file to stable storage; throws DatabaseError or
// Failure.
void closeCatalogFile(std::unique_ptr<DatabaseConnection> connection, const QString& path);

}  // namespace vesk::backup
