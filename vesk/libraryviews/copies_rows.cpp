/*
 * Turns a book's per-reader presences into rows of display text, and shortens digests and paths
 * for showing. The three functions share no state and leave their arguments unchanged. The row
 * builder walks the presences in order and returns at least one row, so a caller has something to
 * draw even for a book without copies.
 */
#include "vesk/libraryviews/copies_rows.h"

namespace vesk::libraryviews {

using library::CopyStatus;

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

}  // namespace

std::vector<CopyRow> copyRows(const library::Book& book) {
  std::vector<CopyRow> rows;
  for (const auto& p : book.presences) {
    // The separator goes in only with a model: "Desk" and "X4" give "Desk · X4", while an empty
    // model leaves "Desk".
    const QString title = p.model.isEmpty() ? p.reader : p.reader + kDot + p.model;
    switch (p.status) {
      case CopyStatus::on: {
        // Joining a list puts the dot between parts that exist, so a missing appearance or time
        // leaves no stray separator; with neither, the detail is empty.
        QStringList parts;
        if (!p.appearance.isEmpty()) parts << p.appearance;
        if (p.seen) parts << QStringLiteral("last seen ") + *p.seen;
        rows.push_back({title, p.status, QStringLiteral("On reader"), parts.join(kDot)});
        break;
      }
      case CopyStatus::queued:
        rows.push_back({title, p.status, QStringLiteral("Goes on at next sync"),
                        QStringLiteral("Prepared; it goes on when the reader next syncs.")});
        break;
      case CopyStatus::update:
        rows.push_back({title, p.status, QStringLiteral("Updates at next sync"),
                        QStringLiteral("A new copy (") + p.appearance.toLower() +
                            QStringLiteral(") is prepared; the reader keeps the old one until its next sync.")});
        break;
      case CopyStatus::preparing:
        rows.push_back({title, p.status, QStringLiteral("Preparing ") + p.note.value_or(QString()),
                        QStringLiteral("It goes on at the reader\u2019s next sync once prepared.")});
        break;
      case CopyStatus::attention:
        // The match is exact, so an absent note or one in other letter case takes the full-card
        // branch.
        if (p.note == library::ReaderPresence::heldBackNote)
          rows.push_back({title, p.status, QStringLiteral("Waits for a vesk update"),
                          QStringLiteral("The reader\u2019s vesk needs updating before it can take new copies.")});
        else
          rows.push_back({title, p.status, QStringLiteral("Doesn\u2019t fit"),
                          QStringLiteral("The reader\u2019s card is full. The books already on it stay; take some off "
                                         "readers to make room.")});
        break;
      case CopyStatus::remove:
        rows.push_back({title, p.status, QStringLiteral("Comes off at next sync"),
                        QStringLiteral("Taken off at the reader\u2019s next sync; it stays in your library.")});
        break;
      case CopyStatus::library:
      case CopyStatus::kept: break;
    }
  }
  // Tests the rows, not the presences: a book whose presences are all library or kept ends here
  // too.
  if (rows.empty())
    rows.push_back({QStringLiteral("No reader copies"), CopyStatus::library, QString(),
                    book.onReaders ? QStringLiteral("A copy is prepared for each reader once vesk has met one.")
                                   : QStringLiteral("Put it on readers to prepare a copy for each.")});
  return rows;
}

QString fingerprint(const QString& sha256) {
  // At 16 characters the two ends just meet; at 15 the tail would start at index 7 and show the
  // eighth character twice.
  if (sha256.size() < 16) return sha256;
  const QString tail = sha256.right(8);
  return sha256.left(4) + QLatin1Char(' ') + sha256.mid(4, 4) + QStringLiteral(" \u2026 ") + tail.left(4) +
         QLatin1Char(' ') + tail.right(4);
}

QString homeRelativePath(const QString& path, const QString& home) {
  // Trailing slashes are dropped so "/home/al/" and "/home/al" act alike; the size check keeps a
  // lone "/", which is rejected next.
  QString base = home;
  while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
  if (base.isEmpty() || base == QLatin1String("/") || !path.startsWith(base)) return path;
  // Must come before the next check, which reads the character just past the base and would be out
  // of range for equal lengths.
  if (path.size() == base.size()) return QStringLiteral("~");
  if (path.at(base.size()) != QLatin1Char('/')) return path;
  return QLatin1Char('~') + path.mid(base.size());
}

}  // namespace vesk::libraryviews
