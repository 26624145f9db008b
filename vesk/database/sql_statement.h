#pragma once

#include "vesk/database/database_value.h"

#include <span>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vesk {

// One prepared statement. Values are only ever bound, never spliced into text.
class SqlStatement {
 public:
  SqlStatement(sqlite3* db, std::string_view sql);
  ~SqlStatement();
  SqlStatement(SqlStatement&& other) noexcept;
  SqlStatement& operator=(SqlStatement&&) = delete;
  SqlStatement(const SqlStatement&) = delete;

  // Binds the arguments to the statement's "?" in order; clears earlier bindings.
  void bind(std::span<const DatabaseValue> arguments);
  // Steps once: true when a row is ready, false when the statement is done.
  bool step();
  void reset();

  int columnCount() const;
  QString columnName(int index) const;
  // The column's index in the result, or -1.
  int columnIndex(std::string_view name) const;
  DatabaseValue value(int index) const;
  bool isNull(int index) const;
  qint64 integer(int index) const;
  QString text(int index) const;

  // A column's storage class, as SQLite numbers them, before any conversion.
  enum class ColumnType { integer = 1, real = 2, text = 3, blob = 4, null = 5 };
  ColumnType columnType(int index) const;
  double real(int index) const;
  // The column's bytes as stored, without conversion to QString; valid until the next step.
  // Read only after columnType(), which must not be followed by a conversion.
  std::string_view utf8(int index) const;
  std::string_view blob(int index) const;

  // The statement text after the parser, for messages.
  std::string_view sql() const;
  // Text after the first statement when the source held several.
  std::string_view tail() const { return tail_; }
  bool empty() const { return stmt_ == nullptr; }

 private:
  [[noreturn]] void fail(int code) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string_view tail_;
};

}  // namespace vesk
