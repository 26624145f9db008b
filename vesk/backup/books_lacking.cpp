/*
 * Tells which books a backup holds and a library lacks by comparing source hashes, not book ids or
 * titles.
 */
#include "vesk/backup/books_lacking.h"

#include "vesk/backup/folder_backup.h"
#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"

#include <QDir>

#include <algorithm>
#include <map>

namespace vesk::backup {

std::set<QString> bookSourcesOf(DatabaseConnection& connection) {
  const std::vector<QString> rows = connection.fetchValues<QString>("SELECT source_sha256 FROM book_source");
  return {rows.begin(), rows.end()};
}

std::optional<std::vector<QString>> booksLackingIn(const QString& folder, const std::set<QString>& sources) {
  try {
    DatabaseConnection catalog(QDir(folder).filePath(FolderBackup::catalogName), DatabaseConnection::Access::readOnly, 0);
    std::map<QString, bool> known;  // by book id: whether one of its sources is here
    // One match is enough and later rows can't undo it: if a book has sources a and b and only b
    // is in the set, its entry goes from false to true.
    for (const BookSourceRecord& s : catalog.fetchAll<BookSourceRecord>())
      known[s.bookId] = known[s.bookId] || sources.contains(s.sourceSha256);
    std::vector<QString> titles;
    // A book without source rows gets false from the map here, so it counts as lacking.
    for (const BookRecord& book : catalog.fetchAll<BookRecord>("SELECT * FROM book WHERE removed_at IS NULL"))
      if (!known[book.id]) titles.push_back(book.title);
    std::sort(titles.begin(), titles.end());
    return titles;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vesk::backup
