#include "vesk/libraryviews/several_books_summary.h"

#include <algorithm>

namespace vesk::libraryviews {

using library::CopyStatus;

QString severalBooksSummary(const std::vector<library::Book>& books, const std::vector<library::Reader>& readers) {
  const auto hasPresence = [](const library::Book& b, auto test) {
    return std::any_of(b.presences.begin(), b.presences.end(), test);
  };
  const auto goingOn = std::count_if(books.begin(), books.end(), [&](const library::Book& b) {
    return hasPresence(b, [](const library::ReaderPresence& p) {
      return p.status == CopyStatus::queued || p.status == CopyStatus::update || p.status == CopyStatus::preparing;
    });
  });
  const auto libraryOnly = std::count_if(books.begin(), books.end(), [](const library::Book& b) {
    return !b.onReaders && b.presences.empty();
  });
  QStringList parts;
  for (const auto& reader : readers) {
    const auto on = std::count_if(books.begin(), books.end(), [&](const library::Book& b) {
      return hasPresence(
          b, [&](const library::ReaderPresence& p) { return p.readerID == reader.id && p.status == CopyStatus::on; });
    });
    if (on > 0) parts << QString::number(on) + QStringLiteral(" on ") + reader.name;
  }
  if (goingOn > 0) parts << QString::number(goingOn) + QStringLiteral(" going on at next sync");
  if (libraryOnly > 0) parts << QString::number(libraryOnly) + QStringLiteral(" in library only");
  return parts.join(QStringLiteral(" \u00B7 "));
}

FanPlacement fanPlacement(int index) { return {5.0 * index - 6, 16.0 * index - 20, 4.0 * index}; }

}  // namespace vesk::libraryviews
