#include "vesk/backup/stamp_formatter.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

namespace vesk::backup {

QString stampText(const QDateTime& date) {
  return QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd HH.mm.ss"));
}

QString internetDateText(const QDateTime& date) {
  return QLocale::c().toString(date.toUTC(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parseInternetDate(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d{1,9})?(Z|[+-]\\d{2}:\\d{2})$"));
  if (!form.match(text).hasMatch()) return std::nullopt;
  QString trimmed = text;
  // Qt reads at most milliseconds.
  if (const qsizetype dot = trimmed.indexOf(u'.'); dot >= 0) {
    qsizetype end = dot + 1;
    while (end < trimmed.size() && trimmed[end].isDigit()) ++end;
    trimmed.remove(dot + 4, std::max<qsizetype>(0, end - (dot + 4)));
  }
  QDateTime date = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
  if (!date.isValid()) return std::nullopt;
  return date.toUTC();
}

}  // namespace vesk::backup
