#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <string_view>

namespace vesk {

// The catalog's one date form: "yyyy-MM-dd HH:mm:ss.SSS" in UTC, Gregorian, ASCII.
// The texts sort in time order, which is what lets SQL compare and order date
// columns as text; anything finer than a millisecond is dropped.
QString dateText(const QDateTime& date);

// Reads the form above; also accepts no fraction or one to nine fraction digits
// (kept to the millisecond) and "T" in place of the space. Anything else is none.
std::optional<QDateTime> parseDateText(std::string_view text);

}  // namespace vesk
