#pragma once

#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/database/reader_record.h"
#include "vesk/database/reader_position_record.h"
#include "vesk/database/transfer_job_record.h"
#include "vesk/links/reader_event.h"
#include "vesk/links/reader_session.h"
#include "vesk/sync/sync_planner.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>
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
  Clock* clock = nullptr;  // the library's: every time stamp the store's own accesses write

  QDateTime now() const { return clock->now(); }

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

  // Where the reader's next state-log page starts, or none before the first (read).
  static std::optional<links::LogCursor> cursor(DatabaseConnection& db, const QString& reader);
  // Keeps one state-log page in one write: its new events, saved items, reading places and the
  // new cursor. Answers the books whose library place moved. Takes its own accesses.
  QSet<QString> recordState(const links::StateSnapshot& page, const QString& reader) const;
  // The key that identifies a state-log event among a reader's events.
  static QString eventKey(const QString& deviceId, const links::ReaderEvent& event);
  // An epoch's hex text as the signed 64-bit column holds its bits; 0 when it isn't hex.
  static qint64 storedEpoch(const std::optional<std::string>& epoch);

  // A position event becomes the reader's current place; answers the book whose library place
  // it moved with a reading time (write).
  static std::optional<QString> recordPosition(DatabaseConnection& db, const links::ReaderEvent& event,
                                               const QString& reader, const QString& streamEpoch,
                                               const QDateTime& at);
  // Makes the position the book's library place when it is the first or read later (write).
  static bool updateBookPlace(DatabaseConnection& db, const ReaderPositionRecord& position, const QString& book,
                              const QDateTime& at);
  // A reader's clock stamp as a date the library trusts: none before 2020 or ahead of now.
  static std::optional<QDateTime> readerTime(std::optional<std::uint32_t> stamp, const QDateTime& now);
  struct BookSource {
    QString bookId, sourceSha256;
  };
  static std::optional<BookSource> bookSource(DatabaseConnection& db, const QString& deviceBookId);
  // The title of the contents entry an anchor falls in.
  static std::optional<QString> placeText(DatabaseConnection& db, const QString& source, const QString& anchor);
  // A passage or bookmark becomes a saved item; an unbookmark removes the matching ones (write).
  static void recordSavedItem(DatabaseConnection& db, const links::ReaderEvent& event, const QString& key,
                              const QString& reader, const QDateTime& at);

  // Sends the reader the library place of every book read later elsewhere, after asking how
  // earlier place changes ended. Answers the lines for the reader's log. Takes its own accesses.
  QCoro::Task<std::vector<QString>> applyPlaces(QString reader, links::ReaderSession& session, ReaderCapabilities caps,
                                                links::StateReceipt receipt, std::vector<links::ReaderEvent> events) const;

  // Transfers: recorded before anything is sent, followed through their phases, settled when
  // their outcome was unclear.
  using Status = TransferJobRecord::Status;
  using Phase = TransferJobRecord::Phase;
  // `why`: the sentence of each book by book id (write).
  static void recordTransfer(DatabaseConnection& db, const QString& op, const QString& reader,
                             std::uint32_t baseline, const QDateTime& plannedAt, const QDateTime& at,
                             const SyncPlanner::Plan& plan, const std::vector<DeviceBook>& catalog,
                             const QHash<QString, QString>& why);
  static void updateTransfer(DatabaseConnection& db, const QString& op, std::optional<Status> status, Phase phase,
                             const std::optional<QString>& error, const QDateTime& at);
  static void ackTransferItem(DatabaseConnection& db, const QString& op, const QString& book, qint64 bytes);
  static void commitTransfer(DatabaseConnection& db, const QString& op, const QString& reader, const QDateTime& at);
  // The reader's transfer left "prepared" or "unknown", the latest first (read).
  static std::optional<TransferJobRecord> openTransfer(DatabaseConnection& db, const QString& reader);
  // Decides from what the reader lists now whether the transfer's switch took place; true when
  // it is now committed. Takes its own write.
  bool settleTransfer(const TransferJobRecord& job, std::uint32_t generation,
                      const std::vector<DeviceBook>& books) const;
};

}  // namespace vesk::sync
