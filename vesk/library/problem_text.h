#pragma once

#include <QString>

#include <exception>

namespace vesk::library {

// What a person reads about a failure of this computer's own: an object store or catalog
// problem in words (full disk, damaged stored file, catalog busy or damaged), any other
// error's own sentence.
QString problemText(const std::exception& error);

// The store or the catalog found no space left on the disk.
bool isDiskFull(const std::exception& error);

// Another program held the catalog for longer than a write of vesk's own waits.
bool isCatalogBusy(const std::exception& error);

}  // namespace vesk::library
