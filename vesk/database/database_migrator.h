#pragma once

#include "vesk/database/database_connection.h"

#include <QString>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace vesk {

class DatabasePool;

// Ordered, named schema migrations. Each runs on the writer in one transaction,
// with foreign-key enforcement suspended and "PRAGMA foreign_key_check" required
// to find nothing before the commit; its identifier is recorded in the same
// transaction in schema_migrations(identifier TEXT PRIMARY KEY NOT NULL). The list
// is append-only, so an identifier this build doesn't know means a newer build
// touched the database.
class DatabaseMigrator {
 public:
  using Body = std::function<void(DatabaseConnection&)>;

  void registerMigration(const QString& identifier, Body body);
  // A migration that runs a script of statements without arguments.
  void registerScript(const QString& identifier, std::string_view script);

  const std::vector<QString>& identifiers() const { return identifiers_; }

  // Applies, in order, every registered migration not yet recorded, up to and
  // including `upTo` when given. Stops at the first failure and throws it; the
  // migrations before it stay applied.
  void migrate(DatabasePool& pool, const std::optional<QString>& upTo = std::nullopt) const;
  // The same on one connection outside any transaction (a copy of a catalog);
  // `foreignKeys` is the enforcement to leave on after each migration.
  void migrate(DatabaseConnection& connection, bool foreignKeys = true,
               const std::optional<QString>& upTo = std::nullopt) const;

  // The recorded identifiers, in the order they were applied; empty without the table.
  static std::vector<QString> appliedIdentifiers(DatabaseConnection& connection);
  bool hasUnknownIdentifiers(DatabaseConnection& connection) const;

 private:
  void apply(DatabaseConnection& connection, std::size_t index, bool restoreForeignKeys) const;

  std::vector<QString> identifiers_;
  std::vector<Body> bodies_;
};

}  // namespace vesk
