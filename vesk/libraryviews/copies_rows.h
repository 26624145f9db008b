#pragma once

#include "vesk/library/book.h"

#include <QString>

#include <vector>

namespace vesk::libraryviews {

// One reader's line under "Prepared Copies": the title, the glyph's state, the short status
// (empty: no status label) and the sentence under the title.
struct CopyRow {
  QString reader;
  library::CopyStatus kind = library::CopyStatus::library;
  QString state;
  QString detail;
  bool operator==(const CopyRow&) const = default;
};

// A row per presence that has or will get a copy; one "No reader copies" row when none does.
std::vector<CopyRow> copyRows(const library::Book& book);

// A digest's first and last eight characters in groups of four ("abcd ef01 … 2345 6789");
// shorter texts than 16 characters are shown whole.
QString fingerprint(const QString& sha256);

// The path with a leading home folder written as "~"; a path only sharing the home folder's
// first letters (/home/alice under /home/al) stays as it is.
QString homeRelativePath(const QString& path, const QString& home);

}  // namespace vesk::libraryviews
