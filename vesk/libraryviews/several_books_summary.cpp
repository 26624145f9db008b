/*
 * Counts a selection of books into one line of text and gives each cover of a fan its angle and
 * offset. The count first maps reader ids to positions, then walks the books once, filling the
 * totals per reader, going on and library only, from which the text is built. Totals of zero leave
 * no part, so the text can be empty.
 */
#include "vesk/libraryviews/several_books_summary.h"

#include <QHash>

#include <algorithm>

namespace vesk::libraryviews {

using library::CopyStatus;

QString severalBooksSummary(const std::vector<const library::Book*>& books, const std::vector<library::Reader>& readers) {
  // One pass over the books: a selection may be the whole library.
  QHash<QString, qsizetype> position;
  for (qsizetype i = 0; i < static_cast<qsizetype>(readers.size()); ++i) position.insert(readers[i].id, i);
  std::vector<qsizetype> on(readers.size(), 0);
  std::vector<qsizetype> counted;  // readers already counted for the current book
  qsizetype goingOn = 0, libraryOnly = 0;
  for (const library::Book* b : books) {
    bool going = false;
    counted.clear();
    for (const library::ReaderPresence& p : b->presences) {
      going = going || p.status == CopyStatus::queued || p.status == CopyStatus::update || p.status == CopyStatus::preparing;
      if (p.status != CopyStatus::on) continue;
      const auto it = position.constFind(p.readerID);
      // Skips readers that aren't in the list, and a second copy on the same reader.
      if (it == position.cend() || std::find(counted.begin(), counted.end(), *it) != counted.end()) continue;
      counted.push_back(*it);
      ++on[static_cast<std::size_t>(*it)];
    }
    if (going) ++goingOn;
    // A book whose copy is being removed still has a presence, so it isn't library only.
    if (!b->onReaders && b->presences.empty()) ++libraryOnly;
  }
  QStringList parts;
  for (std::size_t i = 0; i < readers.size(); ++i)
    if (on[i] > 0) parts << QString::number(on[i]) + QStringLiteral(" on ") + readers[i].name;
  if (goingOn > 0) parts << QString::number(goingOn) + QStringLiteral(" going on at next sync");
  if (libraryOnly > 0) parts << QString::number(libraryOnly) + QStringLiteral(" in library only");
  return parts.join(QStringLiteral(" \u00B7 "));
}

// Index 2 gives 10 - 6 = 4 degrees, 32 - 20 = 12 and 8.
FanPlacement fanPlacement(int index) { return {5.0 * index - 6, 16.0 * index - 20, 4.0 * index}; }

}  // namespace vesk::libraryviews
