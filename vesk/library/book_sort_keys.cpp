/*
 * Rearranges titles and author lists into sort texts by position alone, without knowing names.
 */
#include "vesk/library/book_sort_keys.h"

namespace vesk::library {

QString sortTitle(const QString& title) {
  for (QLatin1StringView article : {QLatin1StringView("The "), QLatin1StringView("A "), QLatin1StringView("An ")}) {
    // Without the size check "The " would become ", The". The match is case-sensitive.
    if (title.startsWith(article) && title.size() > article.size())
      return title.mid(article.size()) + QStringLiteral(", ") + article.chopped(1);
  }
  return title;
}

QString sortAuthor(const QString& authors) {
  QString name = authors.section(QStringLiteral(", "), 0, 0);
  qsizetype start = 0, end = name.size();
  auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (start < end && blank(name[start])) ++start;
  while (end > start && blank(name[end - 1])) --end;
  name = name.mid(start, end - start);
  // The cut above was at comma and space, so a comma still here, as in "Family,Given", means the
  // name is kept as it stands.
  if (name.contains(QLatin1Char(','))) return name;
  const qsizetype space = name.lastIndexOf(QLatin1Char(' '));
  if (space < 0) return name;
  return name.mid(space + 1) + QStringLiteral(", ") + name.left(space);
}

}  // namespace vesk::library
