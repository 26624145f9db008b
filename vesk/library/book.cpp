/*
 * Derives the texts a book is shown and sorted by from its stored fields, leaving out empty facts
 * so that no separator stands alone.
 */
#include "vesk/library/book.h"

namespace vesk::library {
namespace {

// authorSurname() also splits at this text, so it must stay the same as the one that joins the
// authors.
const QString dot = QStringLiteral(" \u00B7 ");

// A line of facts: the non-empty ones, joined by the middle dot.
QString joined(std::initializer_list<QString> parts) {
  QStringList kept;
  for (const QString& part : parts)
    if (!part.isEmpty()) kept << part;
  return kept.join(dot);
}

QString capitalized(ReadingStatus status) {
  QString text = rawText(status);
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

}  // namespace

QString Book::sortingTitle() const {
  if (title.startsWith(QLatin1String("The "))) return title.mid(4);
  if (title.startsWith(QLatin1String("A "))) return title.mid(2);
  return title;
}

QString Book::authorSurname() const {
  // Jane Austen · Leo Tolstoy is cut to Jane Austen, then to Austen.
  const QString first = author.section(dot, 0, 0);
  return first.section(QLatin1Char(' '), -1);
}

QString Book::addedText() const {
  // The count starts at 1 for today, so 3 gives 2 days ago; zero or less also reads as today.
  if (addedDaysAgo <= 1) return QStringLiteral("Today");
  if (addedDaysAgo == 2) return QStringLiteral("Yesterday");
  return QString::number(addedDaysAgo - 1) + QStringLiteral(" days ago");
}

QString Book::byline() const { return joined({author, series}); }

QString Book::statusText() const {
  if (showsProgress(status)) return capitalized(status) + ' ' + QString::number(progress) + '%';
  return capitalized(status);
}

QString Book::statusLine() const {
  // With an empty place this gives Reading · 40%.
  if (showsProgress(status)) return joined({capitalized(status), place, QString::number(progress) + '%'});
  return capitalized(status);
}

}  // namespace vesk::library
