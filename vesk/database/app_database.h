#pragma once

#include "vesk/database/database_migrator.h"
#include "vesk/database/database_pool.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vesk {

// The open catalog "library.sqlite": one writer and up to five readers on the
// file, shared by every service that reads or writes the library.
struct AppDatabase {
  std::shared_ptr<DatabasePool> writer;

  static constexpr const char* fileName = "library.sqlite";

  // The catalog was last migrated by a newer version of the application.
  class Newer : public std::runtime_error {
   public:
    Newer() : std::runtime_error("The catalog was written by a newer version of vesk.") {}
  };

  // The configuration of every connection: foreign keys on, the label
  // "vesk.library", `prepareDatabase` as the per-connection set-up.
  static DatabaseConfiguration configuration();
  // "PRAGMA synchronous = FULL"; the writer then runs NORMAL in WAL mode.
  static void prepareDatabase(DatabaseConnection& connection);

  // True when the applied migrations include one this version doesn't register.
  static bool isNewer(DatabaseConnection& connection);
  // True when a migration is missing and the catalog already has books (a new,
  // empty file gives false).
  static bool needsMigration(DatabaseConnection& connection);

  // The eleven migrations, registered once per process.
  static const DatabaseMigrator& migrator();
  static DatabaseMigrator makeMigrator();
  // The body of "v3-reader-mac".
  static void migrateReaderMAC(DatabaseConnection& connection);

  // Folds the reader `absorbed` into `into` inside the caller's write
  // transaction; `keep` (one of the two) names the device identity that lives
  // on. Does nothing when the ids are equal or either row is missing.
  static void mergeReaders(const QString& absorbed, const QString& into, const QString& keep,
                           DatabaseConnection& connection,
                           const QDateTime& now = QDateTime::currentDateTimeUtc());

  // How long an opening waits, each time, for a lock another program holds on the catalog. It
  // runs before the window shows: a lock held longer is waited for by the window, which says so.
  static constexpr Clock::Duration busyWait = std::chrono::milliseconds(250);
  // How long a write of vesk's own waits for another program's short write once the catalog is
  // open, and on the main thread, whose windows stand still meanwhile.
  static constexpr Clock::Duration writeWait = std::chrono::seconds(2);
  static constexpr Clock::Duration mainThreadWriteWait = std::chrono::milliseconds(100);

  // Opens the catalog in `root` (creating it when missing), refuses a newer one
  // with `Newer` before anything is written, calls `beforeMigrating` when an
  // existing catalog has migrations pending (a revision is taken there), runs
  // the migrations, gives the library its lasting id when it has none yet and
  // closes the reader connections. With a clock, a catalog another program is
  // reading or writing is waited for, up to `busyWait` through that clock, until
  // it is open. Any failure is thrown: one that stays busy as SQLITE_BUSY.
  static AppDatabase open(const QString& root, const std::function<void(AppDatabase&)>& beforeMigrating = {},
                          std::shared_ptr<Clock> clock = {});

  // Whether another program holds the catalog at `path` as an opening would find it: reading it
  // (which keeps it from being switched to write-ahead logging) or writing it. Changes nothing,
  // and waits for nothing.
  static bool heldElsewhere(const QString& path);

  // Writes library_meta 'library_id', a new UUID, unless the catalog has one: it
  // never changes afterwards, so backups of several libraries can share a folder.
  static void ensureLibraryID(DatabasePool& pool);

  // "PRAGMA quick_check" in a read block: its rows, exactly {"ok"} when sound.
  std::vector<QString> quickCheck() const;
};

// Six two-digit lower-case hex pairs joined by ":" from any writing of a MAC
// address: only its hexadecimal digits count, and there must be exactly twelve,
// not all zero. The readers' own normalisation, used by "v3-reader-mac".
std::optional<QString> normalizedMacAddress(QStringView text);

// Whether `name` is one the application gives a reader of model `profileId`
// by itself: the model's short name, or that, a space and four characters each
// a digit or an upper-case letter A–F.
bool isDefaultReaderName(QStringView name, QStringView profileId);

}  // namespace vesk
