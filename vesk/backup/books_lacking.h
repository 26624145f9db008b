#pragma once

#include "vesk/database/database_connection.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace vesk::backup {

// The sources of every book the catalog lists, the Trash's too: what a library has of a book.
std::set<QString> bookSourcesOf(DatabaseConnection& connection);

// The titles, sorted, of the books the catalog of the backup `folder` lists, not removed, none of
// whose sources is in `sources`: the books that backup holds and the library lacks. None when
// that catalog can't be read: it may hold anything.
std::optional<std::vector<QString>> booksLackingIn(const QString& folder, const std::set<QString>& sources);

}  // namespace vesk::backup
