#include "vesk/library/missing_original.h"

namespace vesk::library {

void recordMissingOriginal(DatabaseConnection& connection, const QString& sha256, const QDateTime& at) {
  connection.execute("UPDATE original SET missing_at = ? WHERE sha256 = ? AND missing_at IS NULL", at, sha256);
}

void recordOriginalFound(DatabaseConnection& connection, const QString& sha256, const QDateTime& at) {
  connection.execute("UPDATE original SET missing_at = NULL, verified_at = ? WHERE sha256 = ?", at, sha256);
}

}  // namespace vesk::library
