#include "vesk/database/sql_statement.h"

#include "vesk/database/database_error.h"

#include <sqlite3.h>

#include <cstring>

namespace vesk {

namespace {

static_assert(int(SqlStatement::ColumnType::integer) == SQLITE_INTEGER &&
              int(SqlStatement::ColumnType::real) == SQLITE_FLOAT && int(SqlStatement::ColumnType::text) == SQLITE_TEXT &&
              int(SqlStatement::ColumnType::blob) == SQLITE_BLOB && int(SqlStatement::ColumnType::null) == SQLITE_NULL);

[[noreturn]] void throwSqlite(sqlite3* db, int code) {
  throw DatabaseError(DatabaseError::Kind::sqlite, QString::fromUtf8(sqlite3_errmsg(db)),
                      db ? sqlite3_extended_errcode(db) : code);
}

}  // namespace

SqlStatement::SqlStatement(sqlite3* db, std::string_view sql) : db_(db) {
  const char* tail = nullptr;
  const int code = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &stmt_, &tail);
  if (code != SQLITE_OK) throwSqlite(db, code);
  tail_ = tail ? sql.substr(std::size_t(tail - sql.data())) : std::string_view{};
}

SqlStatement::~SqlStatement() { sqlite3_finalize(stmt_); }

SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), tail_(other.tail_) {}

void SqlStatement::fail(int code) const { throwSqlite(db_, code); }

void SqlStatement::bind(std::span<const DatabaseValue> arguments) {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (int(arguments.size()) != sqlite3_bind_parameter_count(stmt_)) {
    throw DatabaseError(DatabaseError::Kind::sqlite,
                        QStringLiteral("The statement takes %1 arguments, not %2.")
                            .arg(sqlite3_bind_parameter_count(stmt_))
                            .arg(arguments.size()),
                        SQLITE_RANGE);
  }
  for (int i = 0; i < int(arguments.size()); ++i) {
    const int at = i + 1;
    int code = SQLITE_OK;
    const DatabaseValue& v = arguments[std::size_t(i)];
    if (std::holds_alternative<std::monostate>(v)) {
      code = sqlite3_bind_null(stmt_, at);
    } else if (auto* n = std::get_if<qint64>(&v)) {
      code = sqlite3_bind_int64(stmt_, at, *n);
    } else if (auto* x = std::get_if<double>(&v)) {
      code = sqlite3_bind_double(stmt_, at, *x);
    } else if (auto* text = std::get_if<QString>(&v)) {
      const QByteArray utf8 = text->toUtf8();
      // An empty text is still text, not NULL: never hand SQLite a null pointer.
      code = sqlite3_bind_text64(stmt_, at, utf8.isEmpty() ? "" : utf8.constData(),
                                 sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (auto* bytes = std::get_if<QByteArray>(&v)) {
      code = bytes->isEmpty() ? sqlite3_bind_zeroblob(stmt_, at, 0)
                              : sqlite3_bind_blob64(stmt_, at, bytes->constData(),
                                                    sqlite3_uint64(bytes->size()), SQLITE_TRANSIENT);
    }
    if (code != SQLITE_OK) fail(code);
  }
}

bool SqlStatement::step() {
  if (!stmt_) return false;
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  sqlite3_reset(stmt_);
  fail(code);
}

void SqlStatement::reset() {
  if (stmt_) sqlite3_reset(stmt_);
}

int SqlStatement::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

QString SqlStatement::columnName(int index) const {
  return QString::fromUtf8(sqlite3_column_name(stmt_, index));
}

int SqlStatement::columnIndex(std::string_view name) const {
  const int count = columnCount();
  for (int i = 0; i < count; ++i) {
    const char* column = sqlite3_column_name(stmt_, i);
    if (column && name.size() == std::strlen(column) && std::memcmp(column, name.data(), name.size()) == 0)
      return i;
  }
  return -1;
}

DatabaseValue SqlStatement::value(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return qint64{sqlite3_column_int64(stmt_, index)};
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, index);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
      return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, index));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
      const int size = sqlite3_column_bytes(stmt_, index);
      return size > 0 ? QByteArray(bytes, size) : QByteArray("");
    }
    default:
      return {};
  }
}

bool SqlStatement::isNull(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

qint64 SqlStatement::integer(int index) const { return sqlite3_column_int64(stmt_, index); }

SqlStatement::ColumnType SqlStatement::columnType(int index) const {
  return ColumnType(sqlite3_column_type(stmt_, index));
}

double SqlStatement::real(int index) const { return sqlite3_column_double(stmt_, index); }

std::string_view SqlStatement::utf8(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(stmt_, index))) : std::string_view{};
}

std::string_view SqlStatement::blob(int index) const {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
  return bytes ? std::string_view(bytes, std::size_t(sqlite3_column_bytes(stmt_, index))) : std::string_view{};
}

QString SqlStatement::text(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt_, index)) : QString();
}

std::string_view SqlStatement::sql() const {
  const char* text = stmt_ ? sqlite3_sql(stmt_) : nullptr;
  return text ? std::string_view(text) : std::string_view{};
}

}  // namespace vesk
