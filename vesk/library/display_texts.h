#pragma once

#include "vesk/library/device_profile.h"
#include "vesk/library/prepare_options.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <vector>

namespace vesk::library {

// Where day boundaries fall and how dates read: the user's time zone and locale.
struct Calendar {
  QTimeZone zone = QTimeZone::systemTimeZone();
  QLocale locale;

  static Calendar current() { return {}; }
  // Whole days from the start of `from`'s day to the start of `to`'s day.
  std::int64_t daysBetween(const QDateTime& from, const QDateTime& to) const;
};

// "today, 14:05", "yesterday", a weekday within the week, else day and month ("3 Mar").
QString relativeDayText(const QDateTime& moment, const QDateTime& now, const Calendar& calendar);
// Day and abbreviated month, no year and no time.
QString shortDayText(const QDateTime& moment, const Calendar& calendar);
// Hours and minutes in the locale's short style; never seconds, which the C locale's style has.
QString timeText(const QTime& time, const QLocale& locale = QLocale());
// The same with seconds, to tell apart two moments of one minute.
QString timeWithSecondsText(const QTime& time, const QLocale& locale = QLocale());
// Abbreviated date with the time in the short style.
QString dateTimeText(const QDateTime& moment, const Calendar& calendar);
// Day, abbreviated month and year, told apart from the other `moments` (itself among them or
// not): with " at " and the time where another falls on its day, with seconds where one falls in
// its minute. "1 Mar 2026", "1 Mar 2026 at 09:05", "1 Mar 2026 at 09:05:12".
QString dayTextAmong(const QDateTime& moment, const std::vector<QDateTime>& moments, const Calendar& calendar);
// "Medium type · medium margins · page of the chapter".
QString appearanceText(const PrepareOptions& options, const DeviceProfile& profile);
// The locale's name of a language code, " · hyphenated" appended when asked.
QString languageText(const QString& code, bool hyphenated);
// A file size in the decimal units file managers use.
QString byteCountText(std::int64_t bytes, const QLocale& locale = QLocale());
// A count and its noun in agreement: "1 book", "3 books", "0 books".
QString countText(std::int64_t count, const QString& one, const QString& many);
// Titles in quotes, as a sentence names them: "“A”", "“A” and “B”", "“A”, “B”, “C”, “D”, “E”
// and 2 more".
QString quotedTitles(const std::vector<QString>& titles);
// A sentence without its closing full stop, for joining it into a longer one; an
// ellipsis or other ending stays.
QString sentenceBody(QString sentence);

}  // namespace vesk::library
