/*
 * Wraps one SQLite handle: opening it, waiting for locks, running SQL and building the statements
 * that insert, update and find records. SQL with arguments goes through `query`, which prepares
 * and binds; the caller then steps the statement. SQLite calls back into the object through two
 * static functions that receive `this`: `authorize` gathers table names while statements are
 * prepared, and `onBusy` decides whether to go on waiting for a lock. Updates and lookups by key
 * ask the live schema for the key columns, so a table without a primary key is refused there.
 */
#include "vesk/database/database_connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace vesk {

namespace {

QString tableName(std::string_view table) { return QString::fromUtf8(table.data(), qsizetype(table.size())); }

}  // namespace

std::string quotedIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    // A doubled quote stands for one inside a quoted identifier: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

DatabaseError recordDecodingError(std::string_view table, const char* column, bool missing) {
  const QString where =
      QString::fromUtf8(table.data(), qsizetype(table.size())) + u'.' + QString::fromUtf8(column);
  return DatabaseError(DatabaseError::Kind::decoding,
                       missing ? QStringLiteral("The column %1 is missing from the row.").arg(where)
                               : QStringLiteral("The value of %1 can’t be read.").arg(where));
}

DatabaseConnection::DatabaseConnection(const QString& path, Access access, int busyTimeoutMs)
    : access_(access) {
  // NOMUTEX turns off SQLite's own locking of the connection, so two threads must never be inside
  // it at once.
  const int flags =
      (access == Access::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const int code = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr);
  if (code != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. SQLite usually gives a
    // handle even when opening fails, and the destructor doesn't run after a constructor throws,
    // so it is closed here.
    const DatabaseError error(
        DatabaseError::Kind::sqlite,
        db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code)), code);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw error;
  }
  // SQLite opens a file it may not write read-only without a word: every change would then fail
  // later, one by one. A read-write connection that can't write is refused now, as SQLite would.
  if (access == Access::readWrite && sqlite3_db_readonly(db_, "main") == 1) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw DatabaseError(DatabaseError::Kind::sqlite, QString::fromUtf8(sqlite3_errstr(SQLITE_READONLY)), SQLITE_READONLY);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  // SQLite keeps this pointer for as long as the connection is open, so the object must stay at
  // its address.
  sqlite3_set_authorizer(db_, &DatabaseConnection::authorize, this);
}

DatabaseConnection::~DatabaseConnection() { sqlite3_close_v2(db_); }

void DatabaseConnection::waitWhenBusy(Clock* clock, Clock::Duration longest) {
  busyClock_ = clock;
  busyLongest_ = longest;
  // `onBusy` prefers the function to the fixed duration, so one left from an earlier call would
  // override `longest`.
  busyLongestNow_ = nullptr;
  // SQLite holds one busy handler per connection: setting a handler replaces the timeout, and a
  // timeout of 0 removes the handler.
  if (clock)
    sqlite3_busy_handler(db_, &DatabaseConnection::onBusy, this);
  else
    sqlite3_busy_timeout(db_, 0);
}

void DatabaseConnection::waitWhenBusy(Clock* clock, std::function<Clock::Duration()> longest) {
  // This call clears `busyLongestNow_`, so the function is stored after it.
  waitWhenBusy(clock, Clock::Duration::zero());
  busyLongestNow_ = std::move(longest);
}

int DatabaseConnection::onBusy(void* self, int tries) {
  using namespace std::chrono_literals;
  auto* connection = static_cast<DatabaseConnection*>(self);
  const Clock::Duration now = connection->busyClock_->monotonic();
  // SQLite counts the tries from 0 for each lock it waits for, so the first try starts the clock.
  if (tries == 0) connection->busySince_ = now;
  const Clock::Duration longest = connection->busyLongestNow_ ? connection->busyLongestNow_() : connection->busyLongest_;
  // With a longest wait of 50 ms and tries at 0, 20 and 40 ms, the waits are 20, 20 and 10 ms; at
  // 50 ms nothing is left, and returning 0 makes SQLite give up with a busy error.
  const Clock::Duration left = connection->busySince_ + longest - now;
  if (left <= Clock::Duration::zero()) return 0;
  // Short steps: a lock let go is taken within moments.
  connection->busyClock_->wait(std::min<Clock::Duration>(left, 20ms));
  return 1;
}

// Only watches: it allows every action, and adds names only while a tracking set is given. SQLite
// calls it during preparation, so a statement prepared before tracking began adds nothing when it
// is merely stepped.
int DatabaseConnection::authorize(void* self, int action, const char* a, const char* b, const char*,
                                  const char*) {
  auto* connection = static_cast<DatabaseConnection*>(self);
  switch (action) {
    case SQLITE_READ:
      if (connection->trackedReads_ && a) connection->trackedReads_->insert(QString::fromUtf8(a));
      break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_DROP_TABLE:
      if (connection->trackedWrites_ && a) connection->trackedWrites_->insert(QString::fromUtf8(a));
      break;
    // Here SQLite passes the database name first and the table second, unlike the actions above.
    case SQLITE_ALTER_TABLE:
      if (connection->trackedWrites_ && b) connection->trackedWrites_->insert(QString::fromUtf8(b));
      break;
    default:
      break;
  }
  return SQLITE_OK;
}

void DatabaseConnection::executeScript(std::string_view sql) {
  while (!sql.empty()) {
    // Each statement is prepared only after the one before it has run, so a script can create a
    // table and then fill it.
    SqlStatement statement(db_, sql);
    const std::string_view rest = statement.tail();
    while (statement.step()) {
    }
    sql = rest;
  }
}

SqlStatement DatabaseConnection::query(std::string_view sql, std::span<const DatabaseValue> arguments) {
  SqlStatement statement(db_, sql);
  statement.bind(arguments);
  return statement;
}

// SQLite keeps the count of the last INSERT, UPDATE or DELETE, so after any other statement the
// result is an older count.
qint64 DatabaseConnection::executeValues(std::string_view sql, std::span<const DatabaseValue> arguments) {
  SqlStatement statement = query(sql, arguments);
  while (statement.step()) {
  }
  return changes();
}

qint64 DatabaseConnection::lastInsertedRowId() const { return sqlite3_last_insert_rowid(db_); }

qint64 DatabaseConnection::changes() const { return sqlite3_changes64(db_); }

// SQLite leaves autocommit mode between BEGIN and the COMMIT or ROLLBACK, including a rollback it
// does itself after some errors.
bool DatabaseConnection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

// Views don't count, and the name is compared with its case.
bool DatabaseConnection::tableExists(std::string_view table) {
  return fetchValue<qint64>("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?",
                            QString::fromUtf8(table.data(), qsizetype(table.size())))
      .has_value();
}

std::vector<QString> DatabaseConnection::tableColumns(std::string_view table) {
  return fetchValues<QString>("SELECT name FROM pragma_table_info(?) ORDER BY cid",
                              QString::fromUtf8(table.data(), qsizetype(table.size())));
}

bool DatabaseConnection::columnExists(std::string_view table, std::string_view column) {
  return fetchValue<qint64>("SELECT 1 FROM pragma_table_info(?) WHERE name = ?",
                            QString::fromUtf8(table.data(), qsizetype(table.size())),
                            QString::fromUtf8(column.data(), qsizetype(column.size())))
      .has_value();
}

// `pk` is a column's place in the key, counted from 1, and 0 for columns outside it; the key's
// order may differ from the table's.
std::vector<QString> DatabaseConnection::primaryKey(std::string_view table) {
  return fetchValues<QString>("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk",
                              QString::fromUtf8(table.data(), qsizetype(table.size())));
}

std::string DatabaseConnection::selectAllSql(std::string_view table) {
  return "SELECT * FROM " + quotedIdentifier(table);
}

// For a table t with the key (a, b) this gives SELECT * FROM "t" WHERE "a" = ? AND "b" = ?, so
// arguments must come in key order.
std::string DatabaseConnection::selectByKeySql(std::string_view table) {
  std::string sql = "SELECT * FROM " + quotedIdentifier(table) + " WHERE ";
  const std::vector<QString> key = primaryKey(table);
  if (key.empty()) {
    throw DatabaseError(DatabaseError::Kind::sqlite,
                        QStringLiteral("The table %1 has no primary key.").arg(tableName(table)));
  }
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (i) sql += " AND ";
    sql += quotedIdentifier(key[i].toStdString()) + " = ?";
  }
  return sql;
}

// `columns` and `values` are paired by index and must be equally long. Every column is named, so
// one the table lacks makes the statement fail, where `updateValues` would skip it.
void DatabaseConnection::insertValues(std::string_view table, const std::vector<const char*>& columns,
                                      const std::vector<DatabaseValue>& values, OnConflict conflict) {
  std::string sql = conflict == OnConflict::ignore    ? "INSERT OR IGNORE INTO "
                    : conflict == OnConflict::replace ? "INSERT OR REPLACE INTO "
                                                      : "INSERT INTO ";
  sql += quotedIdentifier(table) + " (";
  std::string marks;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) {
      sql += ", ";
      marks += ", ";
    }
    sql += quotedIdentifier(columns[i]);
    marks += '?';
  }
  sql += ") VALUES (" + marks + ")";
  executeValues(sql, values);
}

void DatabaseConnection::updateValues(std::string_view table, const std::vector<const char*>& columns,
                                      const std::vector<DatabaseValue>& values) {
  // Only the columns the table has now: a record may run ahead of an older schema.
  const std::vector<QString> present = tableColumns(table);
  const std::vector<QString> key = primaryKey(table);
  auto find = [&](const QString& name) -> int {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (name == QLatin1StringView(columns[i])) return int(i);
    }
    return -1;
  };
  std::string sql = "UPDATE " + quotedIdentifier(table) + " SET ";
  std::vector<DatabaseValue> arguments;
  bool first = true;
  for (const QString& column : present) {
    const int at = find(column);
    // A table column the record doesn't know is left out of SET and keeps its stored value.
    if (at < 0) continue;
    if (!first) sql += ", ";
    first = false;
    sql += quotedIdentifier(column.toStdString()) + " = ?";
    arguments.push_back(values[std::size_t(at)]);
  }
  sql += " WHERE ";
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int at = find(key[i]);
    // `first` still being true means no column matched, which would leave SET empty. A key column
    // missing from the record would leave the row undetermined.
    if (at < 0 || first) {
      throw DatabaseError(DatabaseError::Kind::sqlite,
                          QStringLiteral("The record doesn’t match the table %1.").arg(tableName(table)));
    }
    if (i) sql += " AND ";
    sql += quotedIdentifier(key[i].toStdString()) + " = ?";
    // Key values go after all the SET values, matching the order of the marks in the SQL.
    arguments.push_back(values[std::size_t(at)]);
  }
  // Without a key the loop above adds nothing; this stops the statement before it runs with an
  // empty WHERE.
  if (key.empty()) {
    throw DatabaseError(DatabaseError::Kind::sqlite,
                        QStringLiteral("The table %1 has no primary key.").arg(tableName(table)));
  }
  // SQLite counts a matched row even when its values stay the same, so 0 means that no row
  // matched.
  if (executeValues(sql, arguments) == 0) {
    throw DatabaseError(DatabaseError::Kind::recordNotFound,
                        QStringLiteral("No row of %1 has the record’s key.").arg(tableName(table)));
  }
}

}  // namespace vesk
