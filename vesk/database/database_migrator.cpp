/*
 * Brings a database's schema up to date by running the registered migrations it has not recorded.
 * `migrate` makes sure the record table exists, reads it once and walks the list in registration
 * order, handing each missing entry to `apply`, which runs the body and records it in one
 * transaction.
 */
#include "vesk/database/database_migrator.h"

#include "vesk/database/database_pool.h"

#include <algorithm>
#include <string>

namespace vesk {

// The two lists are parallel: `apply` uses one index for both.
void DatabaseMigrator::registerMigration(const QString& identifier, Body body) {
  identifiers_.push_back(identifier);
  bodies_.push_back(std::move(body));
}

void DatabaseMigrator::registerScript(const QString& identifier, std::string_view script) {
  // The lambda holds a view, not a copy, so the script's text must outlive the migrator.
  registerMigration(identifier,
                    [script](DatabaseConnection& connection) { connection.executeScript(script); });
}

std::vector<QString> DatabaseMigrator::appliedIdentifiers(DatabaseConnection& connection) {
  if (!connection.tableExists("schema_migrations")) return {};
  return connection.fetchValues<QString>("SELECT identifier FROM schema_migrations ORDER BY rowid");
}

bool DatabaseMigrator::hasUnknownIdentifiers(DatabaseConnection& connection) const {
  for (const QString& applied : appliedIdentifiers(connection)) {
    if (std::find(identifiers_.begin(), identifiers_.end(), applied) == identifiers_.end()) return true;
  }
  return false;
}

void DatabaseMigrator::migrate(DatabasePool& pool, const std::optional<QString>& upTo) const {
  const bool foreignKeys = pool.configuration().foreignKeys;
  // SQLite ignores a change of `foreign_keys` inside a transaction, and `apply` begins its own.
  pool.writeWithoutTransaction(
      [&](DatabaseConnection& connection) { migrate(connection, foreignKeys, upTo); });
}

void DatabaseMigrator::migrate(DatabaseConnection& connection, bool foreignKeys,
                               const std::optional<QString>& upTo) const {
  connection.executeScript("CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT PRIMARY KEY NOT NULL)");
  const std::vector<QString> applied = appliedIdentifiers(connection);
  for (std::size_t i = 0; i < identifiers_.size(); ++i) {
    if (std::find(applied.begin(), applied.end(), identifiers_[i]) == applied.end()) {
      apply(connection, i, foreignKeys);
    }
    // Stops at `upTo` even if it was applied earlier; an identifier that isn't registered never
    // matches, so everything is applied.
    if (upTo && identifiers_[i] == *upTo) break;
  }
}

void DatabaseMigrator::apply(DatabaseConnection& connection, std::size_t index,
                             bool restoreForeignKeys) const {
  connection.executeScript("PRAGMA foreign_keys = OFF");
  try {
    connection.executeScript("BEGIN IMMEDIATE");
    bodies_[index](connection);
    connection.execute("INSERT INTO schema_migrations (identifier) VALUES (?)", identifiers_[index]);
    std::vector<QString> violations;
    // Column 0 is the table holding the row, column 2 the table it refers to.
    connection.forEachRow("PRAGMA foreign_key_check", [&](const SqlStatement& row) {
      violations.push_back(row.text(0) + QStringLiteral(" → ") + row.text(2));
    });
    if (!violations.empty()) {
      throw DatabaseError(DatabaseError::Kind::foreignKey,
                          QStringLiteral("The migration “%1” leaves rows that refer to missing rows (%2).")
                              .arg(identifiers_[index], violations.front()));
    }
    connection.executeScript("COMMIT");
  } catch (...) {
    // SQLite may already have rolled back by itself, and a ROLLBACK would then fail.
    if (connection.inTransaction()) {
      try {
        connection.executeScript("ROLLBACK");
      } catch (const DatabaseError&) {
      }
    }
    if (restoreForeignKeys) connection.executeScript("PRAGMA foreign_keys = ON");
    throw;
  }
  if (restoreForeignKeys) connection.executeScript("PRAGMA foreign_keys = ON");
}

}  // namespace vesk
