/*
 * Turns store and catalog exceptions into sentences for a person, and answers two yes-or-no
 * questions about them. The public functions find the concrete type with dynamic_cast, so they
 * need the exception by reference with its dynamic type intact. Each wording helper looks at the
 * problem's kind first and consults the errno or SQLite code only for the kind that carries one.
 * The functions keep no state, so they can be called in any order.
 */
#include "vesk/library/problem_text.h"

#include "vesk/database/database_error.h"
#include "vesk/library/object_store.h"

#include <sqlite3.h>

#include <cerrno>

namespace vesk::library {

namespace {

QString storeText(const ObjectStore::Problem& problem) {
  // Only fileError leaves this switch; the other kinds are fully told by their name, and their
  // errno value is not looked at.
  switch (problem.kind) {
    case ObjectStore::Problem::Kind::damaged: return QStringLiteral("a file stored in the library is damaged");
    case ObjectStore::Problem::Kind::invalidName: return QStringLiteral("a file stored in the library has a wrong name");
    case ObjectStore::Problem::Kind::fileError: break;
  }
  switch (problem.errnoValue) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("the disk is full");
    case ENOENT: return QStringLiteral("a file stored in the library is missing");
    case EACCES:
    case EPERM:
    case EROFS: return QStringLiteral("the library’s folder can’t be written to");
    // Also takes an errno value of 0, a file error without a system reason.
    default: return QStringLiteral("the library’s files couldn’t be read or written");
  }
}

QString catalogText(const DatabaseError& error) {
  switch (error.kind()) {
    // Kinds other than sqlite are answered here, before the code is read.
    case DatabaseError::Kind::recordNotFound: return QStringLiteral("the library’s catalog changed meanwhile");
    case DatabaseError::Kind::decoding:
    case DatabaseError::Kind::foreignKey: return QStringLiteral("the library’s catalog is damaged");
    case DatabaseError::Kind::sqlite: break;
  }
  // SQLite's extended codes keep the primary code in the low byte, so the mask lets one case cover
  // its variants: SQLITE_IOERR_WRITE is 778, and 778 & 0xFF is 10, SQLITE_IOERR, which lands in
  // the default.
  switch (error.code() & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      // vesk's own writes wait for each other: what held it past the wait is another program.
      return QStringLiteral("another program is using the library’s catalog; close that program, then try again");
    case SQLITE_FULL: return QStringLiteral("the disk is full");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return QStringLiteral("the library’s catalog is damaged");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return QStringLiteral("the library’s catalog can’t be written to");
    default: return QStringLiteral("the library’s catalog couldn’t be read or written");
  }
}

}  // namespace

// Must agree with problemText(): true for exactly the errno values and the SQLite code worded
// there as a full disk. A new case there needs its twin here.
bool isDiskFull(const std::exception& error) {
  if (const auto* store = dynamic_cast<const ObjectStore::Problem*>(&error))
    return store->kind == ObjectStore::Problem::Kind::fileError &&
           (store->errnoValue == ENOSPC || store->errnoValue == EDQUOT);
  if (const auto* catalog = dynamic_cast<const DatabaseError*>(&error))
    return catalog->kind() == DatabaseError::Kind::sqlite && (catalog->code() & 0xFF) == SQLITE_FULL;
  return false;
}

bool isCatalogBusy(const std::exception& error) {
  const auto* catalog = dynamic_cast<const DatabaseError*>(&error);
  // The pointer cast gives null for other exception types, so those answer false instead of
  // throwing.
  if (!catalog || catalog->kind() != DatabaseError::Kind::sqlite) return false;
  const int code = catalog->code() & 0xFF;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

QString problemText(const std::exception& error) {
  if (const auto* store = dynamic_cast<const ObjectStore::Problem*>(&error)) return storeText(*store);
  if (const auto* catalog = dynamic_cast<const DatabaseError*>(&error)) return catalogText(*catalog);
  // Other errors are shown as they are, so their what() must be UTF-8 and fit for a person to
  // read.
  return QString::fromUtf8(error.what());
}

}  // namespace vesk::library
