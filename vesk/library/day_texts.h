#pragma once

#include "vesk/library/display_texts.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace vesk::library {

// Calendar::daysBetween, relativeDayText and shortDayText for many moments against one `now`, as an assembly
// asks them for every book and place. The answers are those of the two functions; what makes
// them cheap: the zone's offset is looked up once per stretch between two of its changes
// (daylight saving time), and a day's text is made once for all the moments of that day (today's texts carry the
// time, and are made each time). One pass, one thread.
class DayTexts {
 public:
  DayTexts(const QDateTime& now, const Calendar& calendar);

  // calendar.daysBetween(moment, now)
  std::int64_t daysAgo(const QDateTime& moment);
  // relativeDayText(moment, now, calendar)
  QString relative(const QDateTime& moment);
  // shortDayText(moment, calendar), which doesn't depend on `now`.
  QString shortDay(const QDateTime& moment);

 private:
  // The moment's date in the calendar's zone; none where the plain functions must answer.
  std::optional<QDate> localDate(const QDateTime& moment);

  QDateTime now_;
  const Calendar& calendar_;
  std::optional<QDate> today_;
  bool hasTransitions_ = false;
  // Stretches of one offset: start (ms since the epoch, UTC) → end (excluded) and offset in seconds.
  struct Stretch {
    qint64 end;
    int offset;
  };
  std::map<qint64, Stretch> stretches_;
  QHash<qint64, QString> texts_;    // local Julian day → text, for days other than today
  QHash<qint64, QString> shortTexts_;  // local Julian day → short text
};

}  // namespace vesk::library
