#pragma once

#include "vesk/database/database_error.h"
#include "vesk/database/database_value.h"
#include "vesk/database/sql_statement.h"

#include <concepts>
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

DatabaseError recordDecodingError(std::string_view table, const char* column, bool missing);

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
    R record{};
    std::size_t i = 0;
    R::columns(record, [&](const char* name, auto& field) {
      using Field = std::remove_cvref_t<decltype(field)>;
      const int index = indices_[i++];
      if (index < 0) {
        if constexpr (IsOptional<Field>::value) {
          field = std::nullopt;
          return;
        } else {
          throw recordDecodingError(R::table, name, true);
        }
      }
      auto decoded = ColumnCoding<Field>::decode(statement.value(index));
      if (!decoded) throw recordDecodingError(R::table, name, false);
      field = std::move(*decoded);
    });
    return record;
  }

 private:
  std::vector<int> indices_;
};

}  // namespace vesk
