#include "vesk/library/display_texts.h"

#include <algorithm>

namespace vesk::library {
namespace {

// Day and month in the locale's order: "3 Mar" or "Mar 3".
QString dayAndMonth(const QDate& date, const QLocale& locale) {
  const QString pattern = locale.dateFormat(QLocale::ShortFormat);
  const bool monthFirst = pattern.indexOf(QLatin1Char('M')) < pattern.indexOf(QLatin1Char('d'));
  return locale.toString(date, monthFirst ? QStringLiteral("MMM d") : QStringLiteral("d MMM"));
}

// A time format without its seconds field and the separator before it; quoted text is kept.
QString withoutSeconds(const QString& format) {
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (quoted || c != QLatin1Char('s')) {
      out += c;
      continue;
    }
    while (i + 1 < format.size() && format[i + 1] == QLatin1Char('s')) ++i;
    if (!out.isEmpty() && !out.back().isLetter() && !out.back().isSpace() && out.back() != QLatin1Char('\''))
      out.chop(1);
  }
  return out;
}

}  // namespace

QString timeText(const QTime& time, const QLocale& locale) {
  QString format = locale.timeFormat(QLocale::ShortFormat);
  if (format.contains(QLatin1Char('s'))) format = withoutSeconds(format);
  return locale.toString(time, format);
}

QString timeWithSecondsText(const QTime& time, const QLocale& locale) {
  QString format = locale.timeFormat(QLocale::ShortFormat);
  // The seconds follow the minutes with the separator the minutes follow.
  if (const qsizetype minutes = format.indexOf(QStringLiteral("mm")); !format.contains(QLatin1Char('s')) && minutes > 0)
    format.insert(minutes + 2, format[minutes - 1] + QStringLiteral("ss"));
  return locale.toString(time, format);
}

std::int64_t Calendar::daysBetween(const QDateTime& from, const QDateTime& to) const {
  return from.toTimeZone(zone).date().daysTo(to.toTimeZone(zone).date());
}

QString relativeDayText(const QDateTime& moment, const QDateTime& now, const Calendar& calendar) {
  const QDateTime local = moment.toTimeZone(calendar.zone);
  const std::int64_t days = calendar.daysBetween(moment, now);
  if (days == 0) return QStringLiteral("today, ") + timeText(local.time(), calendar.locale);
  if (days == 1) return QStringLiteral("yesterday");
  if (days > 6) return dayAndMonth(local.date(), calendar.locale);
  return calendar.locale.dayName(local.date().dayOfWeek(), QLocale::LongFormat);
}

QString shortDayText(const QDateTime& moment, const Calendar& calendar) {
  return dayAndMonth(moment.toTimeZone(calendar.zone).date(), calendar.locale);
}

QString dateTimeText(const QDateTime& moment, const Calendar& calendar) {
  const QDateTime local = moment.toTimeZone(calendar.zone);
  return dayAndMonth(local.date(), calendar.locale) + QLatin1Char(' ') + QString::number(local.date().year()) +
         QStringLiteral(", ") + timeText(local.time(), calendar.locale);
}

QString dayTextAmong(const QDateTime& moment, const std::vector<QDateTime>& moments, const Calendar& calendar) {
  const QDateTime local = moment.toTimeZone(calendar.zone);
  const QString day = dayAndMonth(local.date(), calendar.locale) + QLatin1Char(' ') + QString::number(local.date().year());
  bool sameDay = false, sameMinute = false;
  for (const QDateTime& other : moments) {
    if (other == moment) continue;
    const QDateTime at = other.toTimeZone(calendar.zone);
    if (at.date() != local.date()) continue;
    sameDay = true;
    sameMinute = sameMinute || (at.time().hour() == local.time().hour() && at.time().minute() == local.time().minute());
  }
  if (sameMinute) return day + QStringLiteral(" at ") + timeWithSecondsText(local.time(), calendar.locale);
  if (sameDay) return day + QStringLiteral(" at ") + timeText(local.time(), calendar.locale);
  return day;
}

QString appearanceText(const PrepareOptions& options, const DeviceProfile& profile) {
  QString size = QStringLiteral("Medium type");
  if (options.size) {
    std::int64_t step = -1;
    if (*options.size <= 14) step = 1;
    else if (*options.size == 18) step = 2;
    else if (*options.size == 21) step = 3;
    else if (*options.size == 24) step = 4;
    if (step >= 0 && step != profile.mediumStep && step < static_cast<std::int64_t>(profile.xHeightMM.size()))
      size = QString::asprintf("%.1f mm type", profile.xHeightMM[static_cast<std::size_t>(step)])
                 .replace(QStringLiteral(".0 mm"), QStringLiteral(" mm"));
  }
  QString footer;
  switch (options.footer) {
    case PrepareOptions::Footer::page: footer = QStringLiteral("page of the chapter"); break;
    case PrepareOptions::Footer::hairline: footer = QStringLiteral("progress hairline"); break;
    case PrepareOptions::Footer::none: footer = QStringLiteral("no footer"); break;
  }
  return size + QStringLiteral(" \u00B7 ") + PrepareOptions::rawText(options.margins) +
         QStringLiteral(" margins \u00B7 ") + footer;
}

QString languageText(const QString& code, bool hyphenated) {
  if (code.isEmpty()) return {};
  QString text = code;
  if (code.size() <= 8 && !code.contains(QLatin1Char(' '))) {
    const QLocale language(code);
    if (language.language() != QLocale::C && language.language() != QLocale::AnyLanguage) {
      // Qt names languages in English only; the territory distinguishes en-GB from en-US.
      text = QLocale::languageToString(language.language());
      if (code.contains(QLatin1Char('-')) || code.contains(QLatin1Char('_')))
        text += QStringLiteral(" (") + QLocale::territoryToString(language.territory()) + QLatin1Char(')');
    }
  }
  if (hyphenated) text += QStringLiteral(" \u00B7 hyphenated");
  return text;
}

QString countText(std::int64_t count, const QString& one, const QString& many) {
  return QString::number(count) + u' ' + (count == 1 ? one : many);
}

QString quotedTitles(const std::vector<QString>& titles) {
  constexpr std::size_t named = 5;
  const std::size_t shown = std::min(titles.size(), named);
  QString text;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += i + 1 == shown && titles.size() <= named ? QStringLiteral(" and ") : QStringLiteral(", ");
    text += u'“' + titles[i] + u'”';
  }
  if (titles.size() > named) text += QStringLiteral(" and %1 more").arg(titles.size() - named);
  return text;
}

QString sentenceBody(QString sentence) {
  while (sentence.endsWith(u' ')) sentence.chop(1);
  if (sentence.endsWith(u'.') && !sentence.endsWith(QStringLiteral(".."))) sentence.chop(1);
  return sentence;
}

QString byteCountText(std::int64_t bytes, const QLocale& locale) {
  return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

}  // namespace vesk::library
