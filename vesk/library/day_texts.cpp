/*
 * Gives day counts and day texts for many moments while asking the zone and the text functions as
 * little as possible. Each moment is first turned into a local date, using spans of constant
 * offset already met, and the texts are then kept by that date. Moments it can't place go to the
 * plain calendar functions.
 */
#include "vesk/library/day_texts.h"

#include <QTimeZone>

namespace vesk::library {
namespace {

constexpr qint64 msPerDay = 86'400'000;

// Rounds down, not towards zero: one millisecond before 1970 gives day -1, not 0.
constexpr qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Moments the quick reckoning covers: 1900 to 2200, far inside what QDate and the zone
// data handle; anything else goes to the plain functions.
constexpr qint64 earliest = -2'208'988'800'000;
constexpr qint64 latest = 7'258'118'400'000;

}  // namespace

DayTexts::DayTexts(const QDateTime& now, const Calendar& calendar)
    : now_(now), calendar_(calendar), hasTransitions_(calendar.zone.isValid() && calendar.zone.hasTransitions()) {
  // Stays empty when now can't be placed; daysAgo() and relative() then use the plain functions
  // throughout.
  today_ = localDate(now);
}

std::optional<QDate> DayTexts::localDate(const QDateTime& moment) {
  if (!moment.isValid() || !calendar_.zone.isValid()) return std::nullopt;
  const qint64 ms = moment.toMSecsSinceEpoch();
  if (ms < earliest || ms > latest) return std::nullopt;
  int offset;
  if (!hasTransitions_) {
    offset = calendar_.zone.offsetFromUtc(moment);
  } else if (auto after = stretches_.upper_bound(ms); after != stretches_.begin() && ms < std::prev(after)->second.end) {
    // Only the last stretch starting at or before the moment can hold it, and its end is
    // exclusive.
    offset = std::prev(after)->second.offset;
  } else {
    // previousTransition() looks strictly before its argument, so one millisecond is added to
    // include a change at the moment itself.
    offset = calendar_.zone.offsetFromUtc(moment);
    // The stretch from the zone's last change at or before the moment to its next change.
    const QTimeZone::OffsetData previous = calendar_.zone.previousTransition(moment.addMSecs(1));
    const QTimeZone::OffsetData next = calendar_.zone.nextTransition(moment);
    const qint64 start = previous.atUtc.isValid() ? previous.atUtc.toMSecsSinceEpoch() : earliest;
    const qint64 end = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : latest + 1;
    // Kept only if the zone's answers agree with each other; otherwise the offset serves this
    // moment alone.
    if (start <= ms && ms < end && (!previous.atUtc.isValid() || previous.offsetFromUtc == offset))
      stretches_.insert_or_assign(start, Stretch{end, offset});
  }
  return QDate(1970, 1, 1).addDays(floorDiv(ms + qint64{offset} * 1000, msPerDay));
}

std::int64_t DayTexts::daysAgo(const QDateTime& moment) {
  const std::optional<QDate> day = localDate(moment);
  if (!day || !today_) return calendar_.daysBetween(moment, now_);
  return day->daysTo(*today_);
}

QString DayTexts::relative(const QDateTime& moment) {
  const std::optional<QDate> day = localDate(moment);
  // Moments of today are worked out each time; other days share one text.
  if (!day || !today_ || *day == *today_) return relativeDayText(moment, now_, calendar_);
  const qint64 julian = day->toJulianDay();
  auto known = texts_.constFind(julian);
  if (known == texts_.cend()) known = texts_.insert(julian, relativeDayText(moment, now_, calendar_));
  return *known;
}

QString DayTexts::shortDay(const QDateTime& moment) {
  const std::optional<QDate> day = localDate(moment);
  if (!day) return shortDayText(moment, calendar_);
  const qint64 julian = day->toJulianDay();
  auto known = shortTexts_.constFind(julian);
  if (known == shortTexts_.cend()) known = shortTexts_.insert(julian, shortDayText(moment, calendar_));
  return *known;
}

}  // namespace vesk::library
