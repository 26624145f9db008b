#pragma once

#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/library/library_location.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QString>

#include <vector>

namespace vesk::backup {

// Earlier versions of the catalog kept in the library's "snapshots" folder: per
// revision "<stamp>.sqlite", a whole copy, and "<stamp>.json", when and why it was
// taken and how many books it held. A plain value; every operation blocks.
class CatalogRevisions {
 public:
  struct Revision {
    QString url;  // the "<stamp>.sqlite" file
    QDateTime taken;
    QString reason;
    qint64 books = 0;  // books not removed
    bool operator==(const Revision&) const = default;
  };

  static constexpr QLatin1StringView folderName{"snapshots"};
  static constexpr qint64 defaultKeep = 48;

  static constexpr QLatin1StringView whenOpened{"When vesk opened"};
  static constexpr QLatin1StringView hourly{"Hourly"};
  static constexpr QLatin1StringView beforeUpdating{"Before updating the catalog"};
  static constexpr QLatin1StringView beforeRecognising{"Before recognising a reader"};
  static constexpr QLatin1StringView beforeReplacing{"Before replacing the library from a backup"};
  static constexpr QLatin1StringView afterAdding{"After adding books"};
  static constexpr QLatin1StringView whenQuit{"When vesk quit"};

  // `clock` must outlive the value and its copies.
  CatalogRevisions(AppDatabase database, QString folder, Clock& clock, qint64 keep = defaultKeep);

  // The library root followed by "snapshots".
  static QString folderIn(const QString& libraryRoot);

  const QString& folder() const { return folder_; }
  qint64 keep() const { return keep_; }
  Clock& clock() const { return *clock_; }

  // Takes one revision dated `at`, synced to stable storage before it returns,
  // then prunes. Throws DatabaseError or Failure.
  Revision take(const QString& reason, const QDateTime& at) const;
  // The same before a `CatalogRevisions` exists: `AppDatabase::open`'s
  // `beforeMigrating` hook takes "Before updating the catalog" this way.
  static Revision take(DatabasePool& pool, const QString& folder, const QString& reason, const QDateTime& at,
                       qint64 keep);

  // Takes a revision unless one was taken within the last `everySeconds` (and
  // not after now: a revision dated in the future doesn't count). Never throws.
  void takeIfDue(const QString& reason, double everySeconds) const noexcept;

  // Every revision in the folder, newest first. Never throws.
  std::vector<Revision> revisions() const { return revisions(folder_); }
  static std::vector<Revision> revisions(const QString& folder);

  // Keeps the `keep` newest (at least one) and, of the older, the newest of each
  // local day. Never throws.
  void prune(qint64 keep) const { prune(folder_, keep); }
  static void prune(const QString& folder, qint64 keep);

  // Puts the revision in place of the library's catalog; the catalog files it
  // replaces are kept in "damaged-<stamp>" in the root. Takes the library's
  // lock for its duration, so the caller must not hold it. Either the revision
  // is in place or the catalog is as it was. Throws Failure or DatabaseError.
  static void restore(const QString& revisionPath, const library::LibraryLocation& location,
                      const QDateTime& now = QDateTime::currentDateTimeUtc());

  // Removes the copies a stopped run was still writing (".partial" and its journal). Run at
  // opening, before anything takes a revision. Never throws.
  static void removeUnfinished(const QString& folder);

 private:
  AppDatabase database_;
  QString folder_;
  Clock* clock_;
  qint64 keep_;
};

}  // namespace vesk::backup
