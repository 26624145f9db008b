/*
 * Checks how a failed opening or a lock that couldn't be taken is turned into the problem shown at
 * launch. Most tests are tables: each case pairs an OpeningFailure with a LibraryDisk filled in by
 * hand, so openingProblem is tried without a real full or read-only disk. The tables also pin the
 * order of its decisions: damage first, then a busy catalog, then read-only, then no room. The
 * last test writes real files to a temporary folder, since libraryDisk reads the header from disk.
 */
#include "vesk/shell/launch_failure.h"

#include "vesk/backup/no_room.h"
#include "vesk/database/database_error.h"
#include "vesk/library/object_store.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

namespace vesk::shell {
namespace {

constexpr qint64 MB = 1024 * 1024;

TEST(OpeningProblem, NoRoomIsAFullDiskUnlessTheCatalogFileIsDamaged) {
  struct Case {
    const char* name;
    OpeningFailure failure;
    LibraryDisk disk;
    bool noRoom;
  };
  // `full` has half a megabyte left beside a 10 MB catalog and `roomy` has 100 MB; the cases need
  // backup::roomToOpen to lie between the two for a catalog of that size.
  const LibraryDisk full{MB / 2, 10 * MB, true};
  const LibraryDisk roomy{100 * MB, 10 * MB, true};
  // A full code, ENOSPC or EDQUOT means no room even on the roomy disk, while an I/O error or a
  // failure without a code needs the disk's measure to agree. An unmeasured disk never agrees.
  // SQLITE_IOERR_SHMSIZE is an extended code, recognised by its low byte, which is SQLITE_IOERR.
  const std::vector<Case> cases = {
      {"SQLite says full", {"database or disk is full", SQLITE_FULL, 0}, roomy, true},
      {"a folder can't be made", {"no space", 0, ENOSPC}, roomy, true},
      {"over quota", {"quota", 0, EDQUOT}, roomy, true},
      {"I/O error on a full disk", {"disk I/O error", SQLITE_IOERR_SHMSIZE, 0}, full, true},
      {"I/O error with room", {"disk I/O error", SQLITE_IOERR_READ, 0}, roomy, false},
      {"I/O error, disk unmeasured", {"disk I/O error", SQLITE_IOERR, 0}, {std::nullopt, MB, true},
       false},
      {"full, but the header is spoiled", {"database or disk is full", SQLITE_FULL, 0}, {0, MB, false},
       false},
      {"not a database on a full disk", {"file is not a database", SQLITE_NOTADB, 0}, full,
       false},
      {"corrupt on a full disk", {"malformed", SQLITE_CORRUPT, 0}, full, false},
      {"other failure on a full disk", {"SQL logic error", SQLITE_ERROR, 0}, full, false},
      {"a failure without a code on a full disk", {"Couldn’t save the earlier version", 0, 0}, full, true},
      {"a failure without a code with room", {"Couldn’t save the earlier version", 0, 0}, roomy, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LaunchProblem problem = openingProblem(c.failure, c.disk);
    // No room has no kind of its own: it is an `unreadable` problem that backup::isNoRoom tells
    // apart.
    EXPECT_EQ(problem.kind, LaunchProblem::Kind::unreadable);
    EXPECT_EQ(backup::isNoRoom(problem), c.noRoom);
    // Only the end is compared, which leaves the no-room problem free to put words before the
    // reason.
    EXPECT_TRUE(problem.text.endsWith(c.failure.reason));
  }
}

// A sound catalog that can't be written is told as read-only, whatever the layer that found it:
// SQLite, a file operation, or a look at the folder after the failure. It names the folder, or the
// catalog file when only that file can't be written: making the folder writable wouldn't help.
TEST(OpeningProblem, ACatalogThatCantBeWrittenIsReadOnlyNotDamaged) {
  struct Case {
    const char* name;
    OpeningFailure failure;
    LibraryDisk disk;
    LaunchProblem::Kind kind;
    QString file;  // the file named as the one to mend; empty for the folder
  };
  // The values follow the field order of LibraryDisk: free bytes, catalog bytes, sound header,
  // writable folder, folder, writable catalog. The last is true where it is left out.
  const LibraryDisk writable{100 * MB, 10 * MB, true, true, "/lib"};
  const LibraryDisk readOnlyDisk{100 * MB, 10 * MB, true, false, "/lib", false};
  // Nothing is free here, so an I/O error would count as no room if the read-only question weren't
  // asked first.
  const LibraryDisk readOnlyAndFull{0, 10 * MB, true, false, "/lib", false};
  const LibraryDisk readOnlyFolder{100 * MB, 10 * MB, true, false, "/lib", true};
  const LibraryDisk readOnlyCatalog{100 * MB, 10 * MB, true, true, "/lib", false};
  const LibraryDisk spoiled{100 * MB, 10 * MB, false, false, "/lib"};
  const QString catalog = QStringLiteral("/lib/library.sqlite");
  using K = LaunchProblem::Kind;
  // The failure alone is enough for read-only: EROFS with the `writable` disk gives it, naming no
  // file because the catalog itself looked writable. The file is named only when the folder can be
  // written and the catalog can't. SQLITE_CANTOPEN says nothing by itself, so it follows the disk:
  // read-only where writing is refused, `unreadable` where it isn't.
  const std::vector<Case> cases = {
      {"SQLite can't write", {"attempt to write a readonly database", SQLITE_READONLY, 0}, writable, K::readOnly, {}},
      {"SQLite can't make its log", {"attempt to write a readonly database", SQLITE_READONLY_CANTINIT, 0}, writable,
       K::readOnly, {}},
      {"a read-only file system", {"Read-only file system", 0, EROFS}, writable, K::readOnly, {}},
      {"no permission", {"Permission denied", 0, EACCES}, writable, K::readOnly, {}},
      {"can't open, folder refused", {"unable to open database file", SQLITE_CANTOPEN, 0}, readOnlyDisk, K::readOnly,
       {}},
      {"read-only on a full disk is read-only", {"disk I/O error", SQLITE_IOERR, 0}, readOnlyAndFull, K::readOnly, {}},
      {"only the folder refused", {"attempt to write a readonly database", SQLITE_READONLY, 0}, readOnlyFolder,
       K::readOnly, {}},
      {"only the catalog refused", {"attempt to write a readonly database", SQLITE_READONLY, 0}, readOnlyCatalog,
       K::readOnly, catalog},
      {"only the catalog refused, found by a file operation", {"Permission denied", 0, EACCES}, readOnlyCatalog,
       K::readOnly, catalog},
      {"only the catalog refused, can't open", {"unable to open database file", SQLITE_CANTOPEN, 0}, readOnlyCatalog,
       K::readOnly, catalog},
      {"can't open, folder writable", {"unable to open database file", SQLITE_CANTOPEN, 0}, writable, K::unreadable,
       {}},
      {"a spoiled header stays damage", {"attempt to write a readonly database", SQLITE_READONLY, 0}, spoiled,
       K::unreadable, {}},
      {"corrupt stays damage", {"malformed", SQLITE_CORRUPT, 0}, readOnlyDisk, K::unreadable, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LaunchProblem problem = openingProblem(c.failure, c.disk);
    EXPECT_EQ(problem.kind, c.kind);
    EXPECT_FALSE(backup::isNoRoom(problem));
    if (c.kind == LaunchProblem::Kind::readOnly) {
      EXPECT_EQ(problem.folder, "/lib");
      EXPECT_EQ(problem.file, c.file);
      EXPECT_EQ(problem.text, c.failure.reason);
    }
  }
}

// A lock another program keeps on a sound catalog is told as busy, naming the catalog; a file that
// isn't a catalog, or isn't whole, stays damage whatever else failed.
TEST(OpeningProblem, ABusyCatalogIsBusyNotDamaged) {
  struct Case {
    const char* name;
    OpeningFailure failure;
    bool headerSound;
    LaunchProblem::Kind kind;
  };
  using K = LaunchProblem::Kind;
  // The extended busy codes keep SQLITE_BUSY in their low byte: SQLITE_BUSY_RECOVERY is 261, and
  // 261 & 0xff is 5. A spoiled header wins over busy, because damage is asked about first.
  const std::vector<Case> cases = {
      {"busy", {"database is locked", SQLITE_BUSY, 0}, true, K::busy},
      {"busy while recovering", {"database is locked", SQLITE_BUSY_RECOVERY, 0}, true, K::busy},
      {"busy on a snapshot", {"database is locked", SQLITE_BUSY_SNAPSHOT, 0}, true, K::busy},
      {"locked", {"database table is locked", SQLITE_LOCKED, 0}, true, K::busy},
      {"busy with a spoiled header", {"database is locked", SQLITE_BUSY, 0}, false, K::unreadable},
      {"not a database", {"file is not a database", SQLITE_NOTADB, 0}, true, K::unreadable},
      {"not whole", {"database disk image is malformed", SQLITE_CORRUPT, 0}, true, K::unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The disk is roomy and writable in all cases, so the code and the header alone decide the
    // kind.
    const LaunchProblem problem = openingProblem(c.failure, {100 * MB, 10 * MB, c.headerSound, true, "/lib", true});
    EXPECT_EQ(problem.kind, c.kind);
    EXPECT_EQ(problem.text, c.failure.reason);
    EXPECT_FALSE(backup::isNoRoom(problem));
    if (c.kind == K::busy) {
      EXPECT_EQ(problem.folder, "/lib");
      EXPECT_EQ(problem.file, "/lib/library.sqlite");
    }
  }
}

// The lock file that can't be opened for writing says the same; any other failure stays a lock failure.
TEST(OpeningProblem, ALockThatCantBeWrittenIsReadOnly) {
  using P = library::LibraryLock::Problem;
  EXPECT_EQ(lockProblem(P(P::Kind::inUse, 0), "/lib"), LaunchProblem::inUse());
  // These three are the errors refusesWriting names; ENOLCK below stands for the rest, which stay
  // a plain lock failure.
  for (int error : {EROFS, EACCES, EPERM}) {
    const LaunchProblem problem = lockProblem(P(P::Kind::unavailable, error), "/lib");
    EXPECT_EQ(problem.kind, LaunchProblem::Kind::readOnly);
    EXPECT_EQ(problem.folder, "/lib");
    EXPECT_TRUE(problem.text.startsWith(lockFailureText())) << problem.text.toStdString();
  }
  EXPECT_EQ(lockProblem(P(P::Kind::unavailable, ENOLCK), "/lib"), LaunchProblem::unreadable(lockFailureText()));
}

TEST(OpeningProblem, FailuresKeepTheirCodes) {
  // The parameter is `auto` so that the exception is stored under its own type; stored as
  // std::exception it would be cut down to the base and lose its code.
  const auto of = [](auto error) { return OpeningFailure::of(std::make_exception_ptr(error)); };
  EXPECT_EQ(of(DatabaseError(DatabaseError::Kind::sqlite, "database or disk is full", SQLITE_FULL)).sqliteCode,
            SQLITE_FULL);
  EXPECT_EQ(of(library::ObjectStore::Problem(library::ObjectStore::Problem::Kind::fileError, "", ENOSPC)).errnoValue,
            ENOSPC);
  EXPECT_EQ(of(std::runtime_error("odd")).reason, "odd");
}

TEST(OpeningProblem, TheCatalogHeaderDecidesWhetherTheFileIsDamaged) {
  QTemporaryDir root;
  const QString path = root.filePath("library.sqlite");
  // ASSERT_TRUE returns from the function it is in, so this lambda must return nothing. The file
  // is closed at its end, which puts the bytes on disk before libraryDisk reads them.
  const auto write = [&](const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  };
  EXPECT_TRUE(libraryDisk(root.path()).catalogHeaderSound);  // no catalog yet
  QByteArray header("SQLite format 3\0", 16);
  // 16 bytes of magic text, 2 of page size and 82 zeros make the 100 bytes libraryDisk asks for;
  // with fewer it takes the page size as 0.
  header += QByteArray("\x10\x00", 2) + QByteArray(82, '\0');  // 4096-byte pages
  // The page size is stored high byte first. Bytes 10 01 give 4097, and 4097 & 4096 isn't 0, so it
  // is no power of two and the header is refused. An empty file counts as sound, as nothing in it
  // can be damaged.
  const struct {
    const char* name;
    QByteArray bytes;
    bool sound;
  } cases[] = {
      {"empty", {}, true},
      {"sound header", header + QByteArray(3996, '\0'), true},
      {"page size 65536", QByteArray(header).replace(16, 2, QByteArray("\x00\x01", 2)), true},
      {"odd page size", QByteArray(header).replace(16, 2, QByteArray("\x10\x01", 2)), false},
      {"overwritten", QByteArray(4096, 'x'), false},
      {"cut short", header.left(40), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.bytes);
    const LibraryDisk disk = libraryDisk(root.path());
    EXPECT_EQ(disk.catalogHeaderSound, c.sound);
    EXPECT_EQ(disk.catalogBytes, c.bytes.size());
    EXPECT_TRUE(disk.freeBytes);
  }
}

}  // namespace
}  // namespace vesk::shell
