#pragma once

#include "vesk/database/database_error.h"
#include "vesk/database/database_value.h"
#include "vesk/database/sql_statement.h"

#include <array>
#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk {

// A record is a plain value with one field per column of its table, in column
// order. It names its table and lists its columns once, for reading and writing:
//
//   static constexpr std::string_view table = "book";
//   template <class Self, class Visit> static void columns(Self& self, Visit&& visit) {
//     visit("id", self.id); visit("title", self.title); …
//   }
//
// Columns are the snake_case forms of the fields (`sourceSha256` is source_sha256).
template <class R>
concept StoredRecord = std::default_initializable<R> && requires(R& record, const R& constant) {
  { R::table } -> std::convertible_to<std::string_view>;
  R::columns(record, [](const char*, auto&) {});
  R::columns(constant, [](const char*, const auto&) {});
};

// The column names of a record type, in field order.
template <StoredRecord R>
std::vector<const char*> recordColumns() {
  std::vector<const char*> names;
  R probe{};
  R::columns(std::as_const(probe), [&](const char* name, const auto&) { names.push_back(name); });
  return names;
}

// The (column, value) pairs of a record, every field, absent optionals as NULL.
template <StoredRecord R>
std::vector<DatabaseValue> encodeRecord(const R& record) {
  std::vector<DatabaseValue> values;
  R::columns(record, [&](const char*, const auto& field) {
    values.push_back(ColumnCoding<std::remove_cvref_t<decltype(field)>>::encode(field));
  });
  return values;
}

// Reads one column of the current row as a field kind, straight from the statement: the
// same values as ColumnCoding<T>::decode(statement.value(index)), without building a
// DatabaseValue (and, for dates and enumerations, a QString) on the way. Snapshots read
// every row of the catalog after each commit, so this is the hot path of the library.
template <class T>
struct ColumnReading {
  static std::optional<T> read(const SqlStatement& statement, int index) {
    return ColumnCoding<T>::decode(statement.value(index));
  }
};

template <>
struct ColumnReading<QString> {
  static std::optional<QString> read(const SqlStatement& statement, int index) {
    if (statement.columnType(index) != SqlStatement::ColumnType::text) return std::nullopt;
    const std::string_view text = statement.utf8(index);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
  }
};

template <>
struct ColumnReading<qint64> {
  static std::optional<qint64> read(const SqlStatement& statement, int index) {
    if (statement.columnType(index) != SqlStatement::ColumnType::integer) return std::nullopt;
    return statement.integer(index);
  }
};

template <>
struct ColumnReading<double> {
  static std::optional<double> read(const SqlStatement& statement, int index) {
    switch (statement.columnType(index)) {
      case SqlStatement::ColumnType::real: return statement.real(index);
      case SqlStatement::ColumnType::integer: return double(statement.integer(index));
      default: return std::nullopt;
    }
  }
};

template <>
struct ColumnReading<bool> {
  static std::optional<bool> read(const SqlStatement& statement, int index) {
    if (statement.columnType(index) != SqlStatement::ColumnType::integer) return std::nullopt;
    return statement.integer(index) != 0;
  }
};

// Dates are ASCII when well formed, so their UTF-8 bytes parse as the text would.
template <>
struct ColumnReading<QDateTime> {
  static std::optional<QDateTime> read(const SqlStatement& statement, int index) {
    if (statement.columnType(index) != SqlStatement::ColumnType::text) return std::nullopt;
    return parseDateText(statement.utf8(index));
  }
};

template <TextEnum E>
struct ColumnReading<E> {
  static std::optional<E> read(const SqlStatement& statement, int index) {
    if (statement.columnType(index) != SqlStatement::ColumnType::text) return std::nullopt;
    return enumFromUtf8<E>(statement.utf8(index));
  }
};

template <class T>
struct ColumnReading<std::optional<T>> {
  static std::optional<std::optional<T>> read(const SqlStatement& statement, int index) {
    if (statement.columnType(index) == SqlStatement::ColumnType::null) return std::optional<T>{};
    if (auto inner = ColumnReading<T>::read(statement, index)) return std::optional<T>{std::move(*inner)};
    return std::nullopt;
  }
};

DatabaseError recordDecodingError(std::string_view table, const char* column, bool missing);

// The texts of one column down the rows of a statement. A text that repeats (a model id, an
// options text, a preparation key) is read once and then shared: the column remembers its last
// few short values and answers a copy when a row's bytes match one. A column whose values
// seldom repeat stops looking after a few rows. Sharing is invisible: the texts are equal.
class RepeatedTexts {
 public:
  QString read(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > maxSize || off_) return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    ++looked_;
    for (const Seen& seen : seen_) {
      if (seen.bytes == utf8) {
        ++found_;
        return seen.text;
      }
    }
    if (looked_ >= trial && found_ * 4 < looked_) off_ = true;
    Seen& replaced = seen_[next_];
    next_ = (next_ + 1) % seen_.size();
    replaced.bytes.assign(utf8);
    replaced.text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    return replaced.text;
  }

 private:
  static constexpr std::size_t maxSize = 256;  // longer texts (reports, notes) rarely repeat
  static constexpr int trial = 32;             // rows after which a column that seldom repeats gives up
  struct Seen {
    std::string bytes;
    QString text;
  };
  std::array<Seen, 4> seen_;
  std::size_t next_ = 0;
  int looked_ = 0, found_ = 0;
  bool off_ = false;
};

// Builds records from the rows of one statement, finding each field's column by
// name once. Columns that match no field are ignored; a missing column is fine
// only for an optional field.
template <StoredRecord R>
class RecordReader {
 public:
  explicit RecordReader(const SqlStatement& statement) {
    R probe{};
    R::columns(probe, [&](const char* name, auto&) { indices_.push_back(statement.columnIndex(name)); });
  }

  R read(const SqlStatement& statement) const {
    // Texts are shared from the second row on: a single row gains nothing by it.
    if (rows_++ == 1) texts_.resize(indices_.size());
    R record{};
    std::size_t i = 0;
    R::columns(record, [&](const char* name, auto& field) {
      using Field = std::remove_cvref_t<decltype(field)>;
      const std::size_t at = i++;
      const int index = indices_[at];
      if (index < 0) {
        if constexpr (IsOptional<Field>::value) {
          field = std::nullopt;
          return;
        } else {
          throw recordDecodingError(R::table, name, true);
        }
      }
      auto decoded = readColumn<Field>(statement, index, at);
      if (!decoded) throw recordDecodingError(R::table, name, false);
      field = std::move(*decoded);
    });
    return record;
  }

 private:
  template <class Field>
  std::optional<Field> readColumn(const SqlStatement& statement, int index, std::size_t at) const {
    using Type = SqlStatement::ColumnType;
    if constexpr (std::is_same_v<Field, QString> || std::is_same_v<Field, std::optional<QString>>) {
      if (!texts_.empty()) {
        const Type type = statement.columnType(index);
        if (type == Type::text) return Field(texts_[at].read(statement.utf8(index)));
        if (std::is_same_v<Field, std::optional<QString>> && type == Type::null) return Field{};
        return std::nullopt;
      }
    }
    return ColumnReading<Field>::read(statement, index);
  }

  std::vector<int> indices_;
  mutable std::vector<RepeatedTexts> texts_;  // by field, once a second row is read
  mutable std::size_t rows_ = 0;
};

}  // namespace vesk
