/*
 * Converts between QDateTime and text by integer arithmetic on milliseconds since the epoch, with
 * chrono supplying the calendar. Writing splits the count into a day number and a time of day.
 * Reading checks the shape first, then the ranges, and only then rebuilds the count.
 */
#include "vesk/database/date_text.h"

#include <chrono>
#include <cstdio>

namespace vesk {

namespace {

using namespace std::chrono;

// Rounds down where plain division rounds toward zero, so times before 1970 keep a non-negative
// time of day: -1 ms gives day -1 and 86399999 ms, written 1969-12-31 23:59:59.999.
constexpr qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

QString dateText(const QDateTime& date) {
  const qint64 ms = date.toMSecsSinceEpoch();
  const qint64 day = floorDiv(ms, 86'400'000);
  const qint64 msOfDay = ms - day * 86'400'000;
  const year_month_day ymd{sys_days{days{day}}};
  char buffer[40];
  const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d.%03d", int(ymd.year()),
                              unsigned(ymd.month()), unsigned(ymd.day()), int(msOfDay / 3'600'000),
                              int(msOfDay / 60'000 % 60), int(msOfDay / 1000 % 60), int(msOfDay % 1000));
  return QString::fromLatin1(buffer, n);
}

std::optional<QDateTime> parseDateText(std::string_view text) {
  int y, mo, d, h, mi, s;
  if (text.size() < 19 || !digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) ||
      text[7] != '-' || !digits(text, 8, 2, d) || (text[10] != ' ' && text[10] != 'T') ||
      !digits(text, 11, 2, h) || text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' ||
      !digits(text, 17, 2, s)) {
    return std::nullopt;
  }
  int ms = 0;
  if (text.size() > 19) {
    const std::size_t fraction = text.size() - 20;
    // Nine digits at most, so the value fits an int.
    if (text[19] != '.' || fraction < 1 || fraction > 9) return std::nullopt;
    int value;
    if (!digits(text, 20, fraction, value)) return std::nullopt;
    // Scales to milliseconds: "5" becomes 500, "123456" becomes 123.
    for (std::size_t i = fraction; i < 3; ++i) value *= 10;
    for (std::size_t i = 3; i < fraction; ++i) value /= 10;
    ms = value;
  }
  const year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  // Must come before the sys_days conversion, which needs a real date; February 30 stops here.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const qint64 dayNumber = sys_days{ymd}.time_since_epoch().count();
  const qint64 total = dayNumber * 86'400'000 + ((h * 60 + mi) * 60 + s) * qint64{1000} + ms;
  return QDateTime::fromMSecsSinceEpoch(total, Qt::UTC);
}

}  // namespace vesk
