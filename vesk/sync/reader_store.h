#pragma once

#include "vesk/database/app_database.h"
#include "vesk/database/reader_record.h"
#include "vesk/database/transfer_job_record.h"
#include "vesk/sync/sync_planner.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vesk::sync {

// All catalog work about readers: their rows and recognition, catalog observations, removals,
// transfers, state-log events and what they bring back. Most operations run on the connection
// of a read or write the caller opened; each says which it needs.
struct ReaderStore {
  AppDatabase database;
  std::function<QDateTime()> now;  // every time stamp the store's own accesses write

  // How a hello matches the reader rows.
  struct Match {
    enum class Kind { known, rekey, merge, newReader };
    Kind kind = Kind::newReader;
    QString id;  // known, rekey: the row
    QString absorbed, into, live;  // merge: the row that goes, the one that stays, the one with the device id
    bool operator==(const Match&) const = default;
  };
  struct Seen {
    QString id;
    std::optional<QString> absorbed;  // a row merged into it during this recording
    bool operator==(const Seen&) const = default;
  };

  // Recognition (read).
  static Match match(DatabaseConnection& db, const ReaderCapabilities& hello, const std::optional<QString>& mac);
  // Records a hello: refreshes, re-keys, merges or creates the reader's row (write).
  static Seen recordSeen(DatabaseConnection& db, const ReaderCapabilities& hello, const std::optional<QString>& mac,
                         const QDateTime& at);
  // Readers paired for Wi-Fi and not forgotten (read).
  static std::vector<ReaderRecord> pairedReaders(DatabaseConnection& db);
  static void setWirelessKey(DatabaseConnection& db, const std::optional<QString>& key, const QString& reader);
  static void touch(DatabaseConnection& db, const QString& reader, const QDateTime& at);
  // Gives default names a form that tells readers of one model apart (write).
  static void tidyNames(DatabaseConnection& db);
  static bool isDefaultName(const QString& name, const QString& profile);
  // "X4 Pro" for "x4pro"; "Reader" for a model the table lacks.
  static QString baseName(const QString& profile);

  // Keeps what a reader listed; the newest 8 observations per reader stay (write).
  static void recordObservation(DatabaseConnection& db, const QString& reader, std::uint32_t generation,
                                std::uint64_t free, std::uint64_t total, const QDateTime& at,
                                const std::vector<DeviceBook>& books);
  // Asks for (true) or cancels (false) the removal of a copy the library doesn't hold; true when
  // a row changed (write).
  static bool setRemoval(DatabaseConnection& db, bool remove, const QString& reader, const QString& book,
                         const QDateTime& at);
};

}  // namespace vesk::sync
