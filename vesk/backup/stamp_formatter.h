#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk::backup {

// The one form of a time stamp in names on disk: "yyyy-MM-dd HH.mm.ss" in the
// system's time zone, ASCII digits whatever the user's locale. Revisions, backup
// folders and set-aside catalogs are named with it.
QString stampText(const QDateTime& date);

// "2025-03-01T09:30:00Z": UTC, whole seconds, the form of every date in the
// JSON files this subsystem writes.
QString internetDateText(const QDateTime& date);

// An internet date-time ("…T…Z" or with an offset, fractions allowed); none for
// anything else.
std::optional<QDateTime> parseInternetDate(const QString& text);

}  // namespace vesk::backup
