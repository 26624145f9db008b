#pragma once

#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/database/book_record.h"
#include "vesk/database/edition_record.h"
#include "vesk/database/monitored_candidate_record.h"
#include "vesk/database/monitored_file_record.h"
#include "vesk/import/file_capture.h"
#include "vesk/import/preparation_jobs.h"
#include "vesk/library/object_store.h"
#include "vesk/library/prepare_options.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

namespace vesk::import {

// What one book file found in a monitored folder means for the library: a new book, a link to
// the book it already is, a new version of its followed book (a candidate, prepared before it
// may become the book's source), a copy, or nothing. Holds no state between calls; every
// change is a transaction on the catalog's single writer, so calls may overlap and are ordered
// by the catalog's unique indexes and by the re-checks made when a candidate changes state.
//
// The asynchronous operations run on the caller's thread, which must run an event loop (the
// folder monitor's); they suspend at catalog reads and writes and while a preparation runs.
class MonitoredSourceService {
 public:
  // One file read whole, with proof that it didn't change while it was read.
  struct Capture {
    std::vector<std::uint8_t> data;  // exactly `size` bytes
    QString sha256;                  // 64 lower-case hex digits of `data`
    std::int64_t size = 0;           // 1 to 256 MiB
    QDateTime modifiedAt;
    QString resourceID;  // "<device as signed 32-bit>:<inode>", as monitored_file.resource_id
    bool operator==(const Capture&) const = default;
  };

  // Why a file wasn't captured; the caller words what to show.
  using CaptureProblem = import::CaptureProblem;

  struct Outcome {
    enum class Kind {
      added,       // the file became a new book; `id` the book, `jobId` its first preparation
      linked,      // the file now follows the unfollowed book whose current source it holds
      candidate,   // a new version of the followed book is preparing; `id` the candidate
      duplicate,   // a copy of (a version of) the book `id`, not followed
      unchanged,   // the followed file holds its book's accepted version
      conflict,    // the new version can't become its book's source; the file's error says why
      suppressed,  // the file's book is in the Trash or removed
      ignored,     // nothing was done
    };
    Kind kind = Kind::ignored;
    QString id;
    std::optional<QString> jobId;

    static Outcome added(QString book, std::optional<QString> job) { return {Kind::added, std::move(book), std::move(job)}; }
    static Outcome linked(QString book) { return {Kind::linked, std::move(book), {}}; }
    static Outcome candidate(QString candidate) { return {Kind::candidate, std::move(candidate), {}}; }
    static Outcome duplicate(QString book) { return {Kind::duplicate, std::move(book), {}}; }
    static Outcome unchanged() { return {Kind::unchanged, {}, {}}; }
    static Outcome conflict() { return {Kind::conflict, {}, {}}; }
    static Outcome suppressed() { return {Kind::suppressed, {}, {}}; }
    static Outcome ignored() { return {Kind::ignored, {}, {}}; }
    bool operator==(const Outcome&) const = default;
  };

  MonitoredSourceService(AppDatabase database, library::ObjectStore objects, PreparationJobs& preparation,
                         Clock& clock);

  // Where new books' first preparations are queued; the monitor waits there for them.
  PreparationJobs& preparation() const { return preparation_; }

  // Reads the file at `file`, which must be a plain file (not a link) inside `folder` once
  // links are resolved, 1 byte to 256 MiB. Blocking; writes nothing. `between` is called before
  // each piece is read: what it throws ends the read and reaches the caller.
  static std::variant<Capture, CaptureProblem> capture(const std::filesystem::path& file,
                                                       const std::filesystem::path& folder,
                                                       const std::function<void()>& between = {});

  // Compares a capture with the file's monitored_file row (written by the caller) and with the
  // library, and writes what follows. Catalog, store and queue errors are passed on unchanged;
  // what earlier transactions of the call wrote stays.
  QCoro::Task<Outcome> process(Capture capture, QString fileID);

  // Ties a file without a book to `book`, one of whose sources the capture holds.
  QCoro::Task<Outcome> attach(MonitoredFileRecord file, BookRecord book, Capture capture);

  // At the opening: queues the first preparation of every live book that has neither a job nor
  // a prepared copy of its source (an earlier version could be stopped between recording a new
  // book and queueing it). Answers the job ids.
  QCoro::Task<std::vector<QString>> queueUnprepared();

  // --- Candidate versions ---

  // Inside the caller's write: the original's row, the file's other preparing candidates
  // superseded, the file row as the caller changed it, and the new candidate in "preparing".
  // Writes nothing when the file's folder is gone.
  void recordCandidate(DatabaseConnection& connection, const MonitoredFileRecord& file, const Capture& capture,
                       const QString& fileName, const QString& format, const QDateTime& now,
                       const QString& fileID, const QString& candidateID, const QString& bookID,
                       const BookRecord& book) const;

  // Inside the caller's write: every preparing candidate of the file becomes "superseded".
  void supersedeCandidates(const QString& fileID, DatabaseConnection& connection) const;

  // At the start of monitoring: supersedes the preparing candidates whose file, folder or
  // revision moved on, and answers the others' ids, oldest first.
  QCoro::Task<std::vector<QString>> recoverCandidates();

  // Prepares the candidate and publishes it once a stored pack exists; true when the book was
  // switched to it. A candidate that is gone or no longer preparing gives false at once.
  QCoro::Task<bool> settle(QString candidate);

  // The default options for the most recently seen reader that isn't removed, else "x3".
  QCoro::Task<library::PrepareOptions> preparationOptions();

  // The candidate failed: its error, and the file's when the file hasn't changed since.
  QCoro::Task<> fail(QString candidate, QString reason);

  // Switches the book to the candidate's version, after re-checking that nothing moved on.
  QCoro::Task<bool> publish(QString candidate, EditionRecord edition);

  // Inside the caller's write: "superseded" without an error, "failed" with one. Answers false.
  static bool closeCandidate(const QString& candidate, const std::optional<QString>& error, const QDateTime& at,
                             DatabaseConnection& connection);

  struct JobOutcome {
    std::optional<EditionRecord> edition;
    std::optional<QString> error;  // the job's error when it didn't complete
    bool triedAgain = false;       // it failed for a reason of this computer's, and runs again later
  };
  // Inside a read: the edition of the candidate's version under `key`, and the job's error.
  static JobOutcome jobOutcome(const MonitoredCandidateRecord& candidate, const QString& key,
                               const std::optional<QString>& jobID, DatabaseConnection& connection);

  // The options of a copy for the reader model `profileID` (unknown ids take "x3").
  static library::PrepareOptions preparationOptions(const std::optional<QString>& profileID);

 private:
  QCoro::Task<> saveFile(MonitoredFileRecord file);
  QCoro::Task<Outcome> importNew(MonitoredFileRecord file, Capture capture, QString fileName, QString format);
  QCoro::Task<Outcome> followed(MonitoredFileRecord file, BookRecord book, Capture capture, QString fileName,
                                QString format);
  void record(MonitoredFileRecord& file, const Capture& capture) const;

  AppDatabase database_;
  library::ObjectStore objects_;
  PreparationJobs& preparation_;
  Clock& clock_;
};

}  // namespace vesk::import
