#include "vesk/library/missing_original.h"

namespace vesk::library {

void recordMissingOriginal(DatabaseConnection& connection, const QString& sha256, const QDateTime& at) {
  // A file that is gone is missing, no longer damaged.
  connection.execute("UPDATE original SET damaged_at = NULL WHERE sha256 = ? AND damaged_at IS NOT NULL", sha256);
  connection.execute("UPDATE original SET missing_at = ? WHERE sha256 = ? AND missing_at IS NULL", at, sha256);
  connection.execute("UPDATE original SET gone_at = NULL WHERE sha256 = ? AND gone_at IS NOT NULL", sha256);
}

void recordDamagedOriginal(DatabaseConnection& connection, const QString& sha256, const QDateTime& at) {
  connection.execute(
      "UPDATE original SET damaged_at = COALESCE(damaged_at, ?), missing_at = NULL, gone_at = NULL WHERE sha256 = ?", at,
      sha256);
}

void recordOriginalFound(DatabaseConnection& connection, const QString& sha256, const QDateTime& at) {
  connection.execute(
      "UPDATE original SET missing_at = NULL, damaged_at = NULL, gone_at = NULL, verified_at = ? WHERE sha256 = ?", at,
      sha256);
}

void recordOriginalReadWhole(DatabaseConnection& connection, const QString& sha256, const QDateTime& readFrom) {
  connection.execute("UPDATE original SET missing_at = NULL, damaged_at = NULL, gone_at = NULL, verified_at = ?1 "
                     "WHERE sha256 = ?2 "
                     "AND (verified_at IS NULL OR verified_at <= ?1) AND (missing_at IS NULL OR missing_at <= ?1) "
                     "AND (damaged_at IS NULL OR damaged_at <= ?1) AND (gone_at IS NULL OR gone_at <= ?1)",
                     readFrom, sha256);
}

void recordOriginalReadDamaged(DatabaseConnection& connection, const QString& sha256, const QDateTime& readFrom) {
  connection.execute("UPDATE original SET damaged_at = COALESCE(damaged_at, ?1), missing_at = NULL, gone_at = NULL "
                     "WHERE sha256 = ?2 "
                     "AND (verified_at IS NULL OR verified_at <= ?1) AND (missing_at IS NULL OR missing_at <= ?1)",
                     readFrom, sha256);
}

void recordOriginalGone(DatabaseConnection& connection, const QString& sha256, const QDateTime& at) {
  connection.execute("UPDATE original SET gone_at = ? WHERE sha256 = ? AND gone_at IS NULL AND missing_at IS NULL", at,
                     sha256);
}

}  // namespace vesk::library
