#pragma once

#include <QString>

namespace vesk::shell {

// Copies every file of the library's "originals" folder into `destination` as
// "<sha256>.original", never over an existing file. Answers how many were copied; the catalog
// is not read, so this works when it can't be opened.
int saveOriginals(const QString& libraryRoot, const QString& destination);

}  // namespace vesk::shell
