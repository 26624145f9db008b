/*
 * Runs a table of store, catalog and ordinary exceptions through problemText() and isDiskFull().
 * The expected sentence serves both checks: a row expects isDiskFull() to be true exactly when its
 * text is the full-disk one. A new row therefore tests both functions without a further column.
 */
#include "vesk/library/problem_text.h"

#include "vesk/database/database_error.h"
#include "vesk/library/object_store.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <stdexcept>

namespace vesk::library {
namespace {

using Store = ObjectStore::Problem;

TEST(ProblemText, StoreAndCatalogProblemsAreWorded) {
  const std::string name(64, 'a');
  const struct {
    // A reference keeps each exception's dynamic type, which the casts under test depend on; a
    // std::exception value would slice it off. Brace initialization of the aggregate extends the
    // temporaries' lives to that of the array.
    const std::exception& error;
    const char* text;
  } cases[] = {
      {Store(Store::Kind::damaged, name), "a file stored in the library is damaged"},
      {Store(Store::Kind::fileError, name, ENOSPC), "the disk is full"},
      {Store(Store::Kind::fileError, name, ENOENT), "a file stored in the library is missing"},
      {Store(Store::Kind::fileError, name, EROFS), "the library’s folder can’t be written to"},
      {Store(Store::Kind::fileError, name, 0), "the library’s files couldn’t be read or written"},
      {DatabaseError(DatabaseError::Kind::sqlite, "database is locked", SQLITE_BUSY), "another program is using the library’s catalog; close that program, then try again"},
      {DatabaseError(DatabaseError::Kind::sqlite, "disk I/O error", SQLITE_IOERR_WRITE),
       "the library’s catalog couldn’t be read or written"},
      {DatabaseError(DatabaseError::Kind::sqlite, "database or disk is full", SQLITE_FULL), "the disk is full"},
      {DatabaseError(DatabaseError::Kind::sqlite, "file is not a database", SQLITE_NOTADB),
       "the library’s catalog is damaged"},
      {DatabaseError(DatabaseError::Kind::decoding, "bad column"), "the library’s catalog is damaged"},
      {std::runtime_error("The original file isn’t in the library."), "The original file isn’t in the library."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(problemText(c.error), QString::fromUtf8(c.text)) << c.error.what();
    // True for the ENOSPC and SQLITE_FULL rows; the failed write, SQLITE_IOERR_WRITE, must stay
    // false.
    EXPECT_EQ(isDiskFull(c.error), std::string_view(c.text) == "the disk is full") << c.error.what();
  }
}

}  // namespace
}  // namespace vesk::library
