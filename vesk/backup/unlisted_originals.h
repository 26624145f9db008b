#pragma once

#include "vesk/database/database_connection.h"

#include <QString>

#include <optional>
#include <vector>

namespace vesk::backup {

// The originals in the library's store that no row of `catalog`'s `original` table names, less
// those a stopped run left behind (restore_leftovers.h): the files of books added after that catalog,
// which it doesn't list. Object names, sorted. Throws DatabaseError.
std::vector<QString> unlistedOriginals(const QString& libraryRoot, DatabaseConnection& catalog);

// The same for the catalog file at `catalogPath` (an earlier version), read without changing
// it; nullopt when it can't be opened or fails SQLite's quick check, as a damaged copy does.
std::optional<std::vector<QString>> unlistedOriginals(const QString& libraryRoot, const QString& catalogPath);

}  // namespace vesk::backup
