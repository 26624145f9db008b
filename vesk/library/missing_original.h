#pragma once

#include "vesk/database/database_connection.h"
#include "vesk/library/file_look.h"

#include <QDateTime>
#include <QString>

namespace vesk::library {

// Records that an original's file was found gone from the store, by whatever went to read it:
// the library then counts it as missing until a check or a restore finds it back. An original
// already known to be missing keeps the date it was first found so.
void recordMissingOriginal(DatabaseConnection& connection, const QString& sha256, const QDateTime& at);

// Records that an original's file was found not to match its fingerprint: the library counts it
// as damaged until a re-read finds it whole or a whole copy replaces it. The first date is kept.
// `look` is how the file looked when it was read: the finding holds while it looks so, and none
// (not known) has it read again.
void recordDamagedOriginal(DatabaseConnection& connection, const QString& sha256, const QDateTime& at,
                           const std::optional<FileLook>& look = std::nullopt);

// Records that an original's very bytes are in the store again, checked against its hash `at`.
void recordOriginalFound(DatabaseConnection& connection, const QString& sha256, const QDateTime& at);

// As recordOriginalFound, for a read that began `readFrom` and may finish after a later one: a
// finding recorded since `readFrom` stands, and the file's check is never dated back.
void recordOriginalReadWhole(DatabaseConnection& connection, const QString& sha256, const QDateTime& readFrom);

// As recordDamagedOriginal, for such a read that found the file there but changed.
void recordOriginalReadDamaged(DatabaseConnection& connection, const QString& sha256, const QDateTime& readFrom,
                               const std::optional<FileLook>& look = std::nullopt);

// How the file looked when it was last found damaged; none where that isn't known (not damaged,
// or so recorded by an earlier version).
std::optional<FileLook> damagedLook(DatabaseConnection& connection, const QString& sha256);

// Records that a look found the original's file gone, before anything recorded it missing: the
// file is read when it is back, whichever start sees it. The first date is kept; any record of
// what a read found (or of the file missing) ends it.
void recordOriginalGone(DatabaseConnection& connection, const QString& sha256, const QDateTime& at);

}  // namespace vesk::library
