#pragma once

#include "vesk/library/object_store.h"

#include <QString>

#include <filesystem>
#include <vector>

namespace vesk::shell {

// Copies every file of the library's "originals" folder into `destination` as
// "<sha256>.original", never over an existing file. Answers how many were copied; the catalog
// is not read, so this works when it can't be opened.
int saveOriginals(const QString& libraryRoot, const QString& destination);

// Stored originals made ready for an import, which knows a book by its name's extension: each
// linked (or copied) into the store's "incoming" folder, which the next opening empties, as
// "<first 16 hex digits>.<epub, html or md>" by what its first bytes look like. Originals that
// can't be read or linked are left out.
std::vector<std::filesystem::path> originalsToImport(const library::ObjectStore& objects,
                                                     const std::vector<QString>& sha256s);

}  // namespace vesk::shell
