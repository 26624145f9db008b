#pragma once

#include <QString>

#include <stdexcept>

namespace vesk {

// The one error of the catalog's access layer. Write blocks roll back when it
// escapes them; the message is SQLite's own text or one of ours, never a value
// of a row.
class DatabaseError : public std::runtime_error {
 public:
  enum class Kind {
    sqlite,          // a statement failed; `code` is SQLite's extended result code
    recordNotFound,  // an update by key found no row with the key
    decoding,        // a row could not be read as the record asked for
    foreignKey,      // a foreign-key check before a migration's commit found rows
  };

  DatabaseError(Kind kind, const QString& message, int code = 0);

  Kind kind() const { return kind_; }
  int code() const { return code_; }
  QString message() const { return QString::fromUtf8(what()); }

 private:
  Kind kind_;
  int code_;
};

}  // namespace vesk
