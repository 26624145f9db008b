/*
 * Keeps what is known of an original's file in its catalog row: dates for missing, damaged, gone
 * and last verified, and the look the file had when found damaged. Each change is an UPDATE whose
 * WHERE clause decides whether the finding applies, so a hash without a row changes nothing.
 * Missing and damaged replace each other, and a whole read clears every trouble. Some changes take
 * several statements and no transaction is opened here, so a caller that needs them to land
 * together must run them inside one write.
 */
#include "vesk/library/missing_original.h"

namespace vesk::library {

// The look columns keep their old values here. That does no harm, as damagedLook also asks for a
// damaged date, which is cleared.
void recordMissingOriginal(DatabaseConnection& connection, const QString& sha256, const QDateTime& at) {
  // A file that is gone is missing, no longer damaged.
  connection.execute("UPDATE original SET damaged_at = NULL WHERE sha256 = ? AND damaged_at IS NOT NULL", sha256);
  // The NULL guard keeps the first date: found missing on day 1 and again on day 3, the row still
  // says day 1.
  connection.execute("UPDATE original SET missing_at = ? WHERE sha256 = ? AND missing_at IS NULL", at, sha256);
  connection.execute("UPDATE original SET gone_at = NULL WHERE sha256 = ? AND gone_at IS NOT NULL", sha256);
}

namespace {

// The look goes with the finding it was read for: a later finding of the same file replaces it.
void keepDamagedLook(DatabaseConnection& connection, const QString& sha256, const std::optional<FileLook>& look) {
  // Without a look all three columns become NULL, so an older look never stays beside a newer
  // finding.
  connection.execute("UPDATE original SET damaged_size = ?, damaged_changed_ns = ?, damaged_status_ns = ? "
                     "WHERE sha256 = ? AND damaged_at IS NOT NULL",
                     look ? std::optional(look->size) : std::nullopt, look ? std::optional(look->changedNs) : std::nullopt,
                     look ? std::optional(look->statusNs) : std::nullopt, sha256);
}

}  // namespace

void recordDamagedOriginal(DatabaseConnection& connection, const QString& sha256, const QDateTime& at,
                           const std::optional<FileLook>& look) {
  // This has to run before keepDamagedLook, which only writes to a row that already has a damaged
  // date.
  connection.execute(
      "UPDATE original SET damaged_at = COALESCE(damaged_at, ?), missing_at = NULL, gone_at = NULL WHERE sha256 = ?", at,
      sha256);
  keepDamagedLook(connection, sha256, look);
}

std::optional<FileLook> damagedLook(DatabaseConnection& connection, const QString& sha256) {
  std::optional<FileLook> look;
  connection.forEachRow("SELECT damaged_size, damaged_changed_ns, damaged_status_ns FROM original "
                        "WHERE sha256 = ? AND damaged_at IS NOT NULL AND damaged_size IS NOT NULL "
                        "AND damaged_changed_ns IS NOT NULL AND damaged_status_ns IS NOT NULL",
                        [&](const SqlStatement& row) { look = FileLook{row.integer(0), row.integer(1), row.integer(2)}; },
                        sha256);
  return look;
}

void recordOriginalFound(DatabaseConnection& connection, const QString& sha256, const QDateTime& at) {
  connection.execute(
      "UPDATE original SET missing_at = NULL, damaged_at = NULL, gone_at = NULL, verified_at = ? WHERE sha256 = ?", at,
      sha256);
}

void recordOriginalReadWhole(DatabaseConnection& connection, const QString& sha256, const QDateTime& readFrom) {
  // Findings dated after `readFrom` block the whole update. With missing_at on day 3, a read begun
  // on day 2 changes nothing, while one begun on day 4 clears it and sets verified_at to day 4. On
  // equal dates the read wins.
  connection.execute("UPDATE original SET missing_at = NULL, damaged_at = NULL, gone_at = NULL, verified_at = ?1 "
                     "WHERE sha256 = ?2 "
                     "AND (verified_at IS NULL OR verified_at <= ?1) AND (missing_at IS NULL OR missing_at <= ?1) "
                     "AND (damaged_at IS NULL OR damaged_at <= ?1) AND (gone_at IS NULL OR gone_at <= ?1)",
                     readFrom, sha256);
}

void recordOriginalReadDamaged(DatabaseConnection& connection, const QString& sha256, const QDateTime& readFrom,
                               const std::optional<FileLook>& look) {
  // The row count decides about the look: when a later check or missing date refuses the finding,
  // its look must not be stored either. A later damaged date doesn't refuse it; COALESCE keeps
  // that date and only the look is replaced.
  if (connection.execute("UPDATE original SET damaged_at = COALESCE(damaged_at, ?1), missing_at = NULL, gone_at = NULL "
                         "WHERE sha256 = ?2 "
                         "AND (verified_at IS NULL OR verified_at <= ?1) AND (missing_at IS NULL OR missing_at <= ?1)",
                         readFrom, sha256) > 0)
    keepDamagedLook(connection, sha256, look);
}

void recordOriginalGone(DatabaseConnection& connection, const QString& sha256, const QDateTime& at) {
  connection.execute("UPDATE original SET gone_at = ? WHERE sha256 = ? AND gone_at IS NULL AND missing_at IS NULL", at,
                     sha256);
}

}  // namespace vesk::library
