#pragma once

#include "vesk/core/clock.h"
#include "vesk/database/stored_record.h"

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vesk {

// What an insert does with a row that would break a uniqueness constraint.
enum class OnConflict { fail, ignore, replace };

// One SQLite connection. It is used by one thread at a time: the pool hands it
// out inside read and write blocks. Every value reaches SQL as a bound argument.
class DatabaseConnection {
 public:
  enum class Access { readWrite, readOnly };

  // Opens (and, read-write, creates) the file. `busyTimeoutMs` 0 means a busy
  // file is an immediate error.
  DatabaseConnection(const QString& path, Access access, int busyTimeoutMs);
  ~DatabaseConnection();
  DatabaseConnection(const DatabaseConnection&) = delete;
  DatabaseConnection& operator=(const DatabaseConnection&) = delete;

  sqlite3* handle() const { return db_; }
  Access access() const { return access_; }

  // From now on a lock the file's other users hold is waited for through `clock`, up to
  // `longest` each time one is asked for, instead of as the connection was opened; no clock: a
  // busy file is an immediate error. The clock outlives the wait.
  void waitWhenBusy(Clock* clock, Clock::Duration longest);
  // The same, the longest wait asked for as each wait begins and at each of its steps.
  void waitWhenBusy(Clock* clock, std::function<Clock::Duration()> longest);

  // Runs every statement of a script that takes no arguments.
  void executeScript(std::string_view sql);

  // Runs one statement with positional "?" arguments; answers the rows changed.
  template <class... A>
  qint64 execute(std::string_view sql, const A&... arguments) {
    const std::vector<DatabaseValue> values{toDatabaseValue(arguments)...};
    return executeValues(sql, values);
  }
  qint64 executeValues(std::string_view sql, std::span<const DatabaseValue> arguments);

  // A prepared statement with its arguments bound, ready to step.
  SqlStatement query(std::string_view sql, std::span<const DatabaseValue> arguments);

  // The first column of the first row, decoded as T; none when there is no row.
  template <class T, class... A>
  std::optional<T> fetchValue(std::string_view sql, const A&... arguments) {
    const std::vector<DatabaseValue> values{toDatabaseValue(arguments)...};
    SqlStatement statement = query(sql, values);
    if (!statement.step()) return std::nullopt;
    return decodeValue<T>(statement, 0);
  }

  // The first column of every row, decoded as T.
  template <class T, class... A>
  std::vector<T> fetchValues(std::string_view sql, const A&... arguments) {
    const std::vector<DatabaseValue> values{toDatabaseValue(arguments)...};
    SqlStatement statement = query(sql, values);
    std::vector<T> result;
    while (statement.step()) result.push_back(decodeValue<T>(statement, 0));
    return result;
  }

  // Calls `row` with the statement positioned on each row in turn.
  template <class... A>
  void forEachRow(std::string_view sql, const std::function<void(const SqlStatement&)>& row,
                  const A&... arguments) {
    const std::vector<DatabaseValue> values{toDatabaseValue(arguments)...};
    SqlStatement statement = query(sql, values);
    while (statement.step()) row(statement);
  }

  // Records of the rows an SQL text selects, in the statement's order.
  template <StoredRecord R, class... A>
  std::vector<R> fetchAll(std::string_view sql, const A&... arguments) {
    const std::vector<DatabaseValue> values{toDatabaseValue(arguments)...};
    SqlStatement statement = query(sql, values);
    std::vector<R> result;
    RecordReader<R> reader(statement);
    while (statement.step()) result.push_back(reader.read(statement));
    return result;
  }

  // The same records, each row that reads as exactly a record of `previous` (an earlier fetch of
  // the same statement) taken from it instead of decoded again: a copy sharing its texts. Rows
  // mostly come back in the earlier order, so the earlier list is followed by a cursor that steps
  // over a row gone or changed; a row found nowhere near the cursor is decoded.
  template <StoredRecord R, class... A>
  std::vector<R> fetchAllReusing(const std::vector<R>& previous, std::string_view sql, const A&... arguments) {
    if (previous.empty()) return fetchAll<R>(sql, arguments...);
    const std::vector<DatabaseValue> values{toDatabaseValue(arguments)...};
    SqlStatement statement = query(sql, values);
    std::vector<R> result;
    result.reserve(previous.size());
    RecordReader<R> reader(statement);
    std::size_t next = 0;  // the earlier row expected next
    while (statement.step()) {
      constexpr std::size_t lookahead = 3;
      bool reused = false;
      for (std::size_t k = next; k < previous.size() && k < next + lookahead; ++k) {
        if (reader.matches(statement, previous[k])) {
          result.push_back(previous[k]);
          next = k + 1;
          reused = true;
          break;
        }
      }
      if (reused) continue;
      result.push_back(reader.read(statement));
      // A changed row stands in its earlier place; a new one takes none.
      if (next < previous.size() && reader.sameFirstField(result.back(), previous[next])) ++next;
    }
    return result;
  }

  // Every row of the record's table.
  template <StoredRecord R>
  std::vector<R> fetchAll() {
    return fetchAll<R>(selectAllSql(R::table));
  }

  template <StoredRecord R, class... A>
  std::optional<R> fetchOne(std::string_view sql, const A&... arguments) {
    const std::vector<DatabaseValue> values{toDatabaseValue(arguments)...};
    SqlStatement statement = query(sql, values);
    if (!statement.step()) return std::nullopt;
    return RecordReader<R>(statement).read(statement);
  }

  // The row whose primary key has these values, in key-column order.
  template <StoredRecord R, class... K>
  std::optional<R> fetchByKey(const K&... key) {
    return fetchOne<R>(selectByKeySql(R::table), key...);
  }

  template <StoredRecord R>
  void insert(const R& record, OnConflict conflict = OnConflict::fail) {
    // Never destroyed, like the other column lists: a write may still run while the process exits.
    static const auto& columns = *new std::vector<const char*>(recordColumns<R>());
    insertValues(R::table, columns, encodeRecord(record), conflict);
  }

  // Updates the row with the record's key, writing those of its columns that
  // the table has; fails with recordNotFound when no row has the key.
  template <StoredRecord R>
  void update(const R& record) {
    static const auto& columns = *new std::vector<const char*>(recordColumns<R>());
    updateValues(R::table, columns, encodeRecord(record));
  }

  qint64 lastInsertedRowId() const;
  qint64 changes() const;
  bool inTransaction() const;

  bool tableExists(std::string_view table);
  bool columnExists(std::string_view table, std::string_view column);
  // Column names in order, and the primary-key columns in key order.
  std::vector<QString> tableColumns(std::string_view table);
  std::vector<QString> primaryKey(std::string_view table);

  // Table-name tracking for observation: while `reads` is set, the tables that
  // prepared statements read are added to it; while `writes` is set, the tables
  // they change. Learned by the authorizer when statements are prepared.
  void trackReads(std::set<QString>* reads) { trackedReads_ = reads; }
  void trackWrites(std::set<QString>* writes) { trackedWrites_ = writes; }

 private:
  template <class T>
  static T decodeValue(const SqlStatement& statement, int index) {
    auto decoded = ColumnReading<T>::read(statement, index);
    if (!decoded)
      throw DatabaseError(DatabaseError::Kind::decoding, QStringLiteral("A value has the wrong kind."));
    return std::move(*decoded);
  }

  std::string selectAllSql(std::string_view table);
  std::string selectByKeySql(std::string_view table);
  void insertValues(std::string_view table, const std::vector<const char*>& columns,
                    const std::vector<DatabaseValue>& values, OnConflict conflict);
  void updateValues(std::string_view table, const std::vector<const char*>& columns,
                    const std::vector<DatabaseValue>& values);
  static int authorize(void* self, int action, const char* a, const char* b, const char* database,
                       const char* view);
  static int onBusy(void* self, int tries);

  sqlite3* db_ = nullptr;
  Access access_;
  std::set<QString>* trackedReads_ = nullptr;
  std::set<QString>* trackedWrites_ = nullptr;
  Clock* busyClock_ = nullptr;
  Clock::Duration busyLongest_{0};
  std::function<Clock::Duration()> busyLongestNow_;
  Clock::Duration busySince_{0};
};

// Quotes an identifier that comes from code or from the schema (never from a
// row): doubles any '"' inside.
std::string quotedIdentifier(std::string_view name);

}  // namespace vesk
