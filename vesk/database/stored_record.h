#pragma once

#include "vesk/database/database_error.h"
#include "vesk/database/database_value.h"
#include "vesk/database/sql_statement.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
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

// Valid UTF-8 without a byte order mark is taken as stored; anything else as QString::fromUtf8
// would read it (it drops a leading mark and replaces what isn't UTF-8).
template <>
struct ColumnReading<Utf8Text> {
  static std::optional<Utf8Text> read(const SqlStatement& statement, int index) {
    if (statement.columnType(index) != SqlStatement::ColumnType::text) return std::nullopt;
    const QByteArrayView bytes(statement.utf8(index));
    if (readsAsStored(bytes)) return Utf8Text(bytes.toByteArray());
    return Utf8Text(QString::fromUtf8(bytes));
  }

  static bool readsAsStored(QByteArrayView bytes) { return !bytes.startsWith("\xEF\xBB\xBF") && bytes.isValidUtf8(); }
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

// Spelled out: GCC 12 takes the general form's nested optional of a bool for uninitialised.
template <>
struct ColumnReading<std::optional<bool>> {
  static std::optional<std::optional<bool>> read(const SqlStatement& statement, int index) {
    switch (statement.columnType(index)) {
      case SqlStatement::ColumnType::null: return std::optional<std::optional<bool>>(std::in_place, std::nullopt);
      case SqlStatement::ColumnType::integer:
        return std::optional<std::optional<bool>>(std::in_place, statement.integer(index) != 0);
      default: return std::nullopt;
    }
  }
};

// Whether a column of the current row reads as exactly this field value, decided without building
// the value where that is cheap: a snapshot takes an unchanged row from the previous one instead
// of decoding it again. Every answer of true means ColumnReading<T> would give an equal value.
template <class T>
struct ColumnMatching {
  static bool matches(const SqlStatement& statement, int index, const T& value) {
    const std::optional<T> decoded = ColumnReading<T>::read(statement, index);
    return decoded && *decoded == value;
  }
};

// ASCII is compared in place, as Latin-1; a text with other bytes is decoded as it would be read,
// so that the answer follows QString::fromUtf8 exactly, replacement characters included.
template <>
struct ColumnMatching<QString> {
  static bool matches(const SqlStatement& statement, int index, const QString& value) {
    if (statement.columnType(index) != SqlStatement::ColumnType::text) return false;
    const std::string_view text = statement.utf8(index);
    // UTF-8 never takes fewer bytes than UTF-16 takes units.
    if (qsizetype(text.size()) < value.size()) return false;
    if (isAscii(text))
      return qsizetype(text.size()) == value.size() && QLatin1StringView(text.data(), qsizetype(text.size())) == value;
    return QString::fromUtf8(text.data(), qsizetype(text.size())) == value;
  }

  static bool isAscii(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (word & 0x8080808080808080u) return false;
    }
    for (; i < text.size(); ++i)
      if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
  }
};

template <>
struct ColumnMatching<Utf8Text> {
  static bool matches(const SqlStatement& statement, int index, const Utf8Text& value) {
    if (statement.columnType(index) != SqlStatement::ColumnType::text) return false;
    const QByteArrayView bytes(statement.utf8(index));
    const bool asStored = ColumnReading<Utf8Text>::readsAsStored(bytes);
    if (bytes == QByteArrayView(value)) return asStored;
    return !asStored && QString::fromUtf8(bytes).toUtf8() == value;
  }
};

// Bit for bit, so that 0.0 and -0.0 differ.
template <>
struct ColumnMatching<double> {
  static bool matches(const SqlStatement& statement, int index, double value) {
    const std::optional<double> decoded = ColumnReading<double>::read(statement, index);
    return decoded && std::memcmp(&*decoded, &value, sizeof value) == 0;
  }
};

// Dates read back in UTC, so equal instants are equal values.
template <>
struct ColumnMatching<QDateTime> {
  static bool matches(const SqlStatement& statement, int index, const QDateTime& value) {
    if (statement.columnType(index) != SqlStatement::ColumnType::text || value.timeSpec() != Qt::UTC) return false;
    const std::optional<QDateTime> decoded = parseDateText(statement.utf8(index));
    return decoded && decoded->toMSecsSinceEpoch() == value.toMSecsSinceEpoch();
  }
};

template <class T>
struct ColumnMatching<std::optional<T>> {
  static bool matches(const SqlStatement& statement, int index, const std::optional<T>& value) {
    if (statement.columnType(index) == SqlStatement::ColumnType::null) return !value;
    return value && ColumnMatching<T>::matches(statement, index, *value);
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

  // Whether the current row reads as exactly `record`: every field equal to what read() would give.
  bool matches(const SqlStatement& statement, const R& record) const {
    bool same = true;
    std::size_t i = 0;
    R::columns(record, [&](const char*, const auto& field) {
      using Field = std::remove_cvref_t<decltype(field)>;
      const int index = indices_[i++];
      if (!same) return;
      if (index < 0) {
        if constexpr (IsOptional<Field>::value) same = !field.has_value();
        else same = false;
        return;
      }
      same = ColumnMatching<Field>::matches(statement, index, field);
    });
    return same;
  }

  // Whether two records agree in their first field, which is the key of most tables.
  static bool sameFirstField(const R& a, const R& b) {
    bool first = true, same = false;
    R::columns(a, [&](const char*, const auto& field) {
      if (!first) return;
      first = false;
      std::size_t i = 0;
      R::columns(b, [&](const char*, const auto& other) {
        if (i++ != 0) return;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, std::remove_cvref_t<decltype(other)>>)
          same = field == other;
      });
    });
    return same;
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
