#pragma once

#include "vesk/library/library_snapshot.h"
#include "vesk/library/object_store.h"
#include "vesk/sync/reader_set.h"
#include "vesk/sync/reader_sync_runner.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vesk::preparation {
class PreparationQueue;
}

namespace vesk::sync {

// What a planning pass of the session run and of the card run share: the library's titles,
// the outcome's lists, the check of a prepared copy, dropping a damaged one, and the log lines
// of a switch.
struct SyncPass {
  QHash<QString, QString> titles;  // by library book id
  QSet<QString> problemBooks;

  explicit SyncPass(const library::LibrarySnapshot& snapshot);

  struct Planned;
  // The start of a pass: what the reader holds is noted in the outcome and the catalog, then
  // planned against the library as it is now. The library is read and planned against on a
  // reader's thread: a large one takes a while.
  static QCoro::Task<Planned> plan(const ReaderStore& store, AppDatabase database, const library::ObjectStore& objects,
                                   QString reader, std::uint32_t generation, std::vector<DeviceBook> books,
                                   ReaderCapabilities caps, ReaderSyncRunner::Outcome& outcome);

  // The titles that don't fit, that are still being prepared, and what stops any change.
  void setLists(ReaderSyncRunner::Outcome& outcome, const ReaderSet::Forecast& forecast) const;
  // "Put on", "Updated" and "Took off" lines of a switch, given the copies before and after it.
  std::vector<QString> changeLines(const ReaderSet::Forecast& forecast, const std::vector<DeviceBook>& before,
                                   const std::vector<DeviceBook>& after) const;
  // Drops the pack so that the copy is prepared again; the same book twice in one run means
  // the queue keeps bringing a bad copy back, which ends the run.
  void dropDamaged(QSet<QString>& dropped, const QString& bookID, const QString& pack, AppDatabase& database,
                   const library::ObjectStore& objects, preparation::PreparationQueue* queue) const;

  static bool packExists(const library::ObjectStore& objects, const QString& sha256);
  // The pack's bytes when they read in full with the wanted size and fingerprint.
  static std::optional<std::vector<std::uint8_t>> readPack(const library::ObjectStore& objects,
                                                           const SyncPlanner::Wanted& wanted);
  // Reads in full, has its size and hash, and a header naming its book for the wanted screen and type.
  static bool checkPreparedCopy(const library::ObjectStore& objects, const SyncPlanner::Wanted& wanted);
  // The first of the copies that fails its check, found away from the caller's thread, which
  // may be the one drawing the windows; none when all pass.
  static QCoro::Task<std::optional<SyncPlanner::Wanted>> firstDamaged(const library::ObjectStore& objects,
                                                                      std::vector<SyncPlanner::Wanted> copies);
  static QString quoted(const QString& title);
  static QString damagedLine(const QString& title);
};

struct SyncPass::Planned {
  ReaderSet::Forecast forecast;
  SyncPass pass;
};

}  // namespace vesk::sync
