// The life of a candidate version: recorded when a followed file changes, prepared for the
// most recently seen reader, and published as its book's source only once a stored pack exists.
// Every change of state is one write transaction that first checks the candidate is still
// "preparing", so overlapping settles, scans and pauses need no lock.
#include "vesk/import/monitored_source_service.h"

#include "vesk/database/book_source_record.h"
#include "vesk/database/library_op_record.h"
#include "vesk/database/monitored_folder_record.h"
#include "vesk/database/original_record.h"
#include "vesk/database/source_transition_record.h"
#include "vesk/import/import_service.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/preparation_key.h"
#include "vesk/library/preparation_report.h"
#include "vesk/preparation/book_refresh.h"

#include <filesystem>

namespace vesk::import {

namespace {

using State = MonitoredCandidateRecord::State;

const QString notPrepared = QStringLiteral("Its new version couldn’t be prepared.");
const QString anotherBook = QStringLiteral("Its new version is the same file as another book in your library.");

}  // namespace

void MonitoredSourceService::recordCandidate(DatabaseConnection& c, const MonitoredFileRecord& file,
                                             const Capture& capture, const QString& fileName, const QString& format,
                                             const QDateTime& now, const QString& fileID, const QString& candidateID,
                                             const QString& bookID, const BookRecord& book) const {
  // A folder removed meanwhile took the file row with it; there is nothing to record against.
  const auto generation = c.fetchValue<qint64>("SELECT generation FROM monitored_folder WHERE id = ?", file.folderId);
  if (!generation) return;

  c.insert(OriginalRecord{capture.sha256, capture.size, fileName, format, now, std::nullopt, std::nullopt, std::nullopt},
           OnConflict::ignore);
  supersedeCandidates(fileID, c);
  c.update(file);

  MonitoredCandidateRecord candidate;
  candidate.id = candidateID;
  candidate.fileId = fileID;
  candidate.bookId = bookID;
  candidate.sourceSha256 = capture.sha256;
  candidate.expectedSource = book.currentSource;
  candidate.revision = file.revision;
  candidate.folderGeneration = *generation;
  candidate.state = State::preparing;
  candidate.createdAt = candidate.updatedAt = now;
  c.insert(candidate);
}

void MonitoredSourceService::supersedeCandidates(const QString& fileID, DatabaseConnection& c) const {
  c.execute(
      "UPDATE monitored_candidate SET state = 'superseded', updated_at = ? WHERE file_id = ? AND state = 'preparing'",
      clock_.now(), fileID);
}

library::PrepareOptions MonitoredSourceService::preparationOptions(const std::optional<QString>& profileID) {
  const library::DeviceProfile* profile = profileID ? library::DeviceProfile::profile(*profileID) : nullptr;
  if (!profile) profile = library::DeviceProfile::profile(QStringLiteral("x3"));
  return ImportService::firstOptions(*profile);
}

QCoro::Task<library::PrepareOptions> MonitoredSourceService::preparationOptions() {
  auto latest = database_.writer->asyncRead([](DatabaseConnection& c) {
    return c.fetchValue<QString>(
        "SELECT profile_id FROM reader WHERE removed_at IS NULL ORDER BY last_seen DESC LIMIT 1");
  });
  const std::optional<QString> profileID = co_await std::move(latest);
  co_return preparationOptions(profileID);
}

QCoro::Task<std::vector<QString>> MonitoredSourceService::recoverCandidates() {
  const QDateTime now = clock_.now();
  auto reconciling = database_.writer->asyncWrite([now](DatabaseConnection& c) {
    c.execute(
        "UPDATE monitored_candidate SET state = 'superseded', updated_at = ?\n"
        "WHERE state = 'preparing' AND NOT EXISTS (\n"
        "  SELECT 1 FROM monitored_file f JOIN monitored_folder d ON d.id = f.folder_id\n"
        "  WHERE f.id = monitored_candidate.file_id AND d.enabled AND d.generation = "
        "monitored_candidate.folder_generation\n"
        "    AND f.revision = monitored_candidate.revision)",
        now);
    return c.fetchValues<QString>("SELECT id FROM monitored_candidate WHERE state = 'preparing' ORDER BY created_at");
  });
  co_return co_await std::move(reconciling);
}

QCoro::Task<bool> MonitoredSourceService::settle(QString candidateID) {
  auto candidateRead = database_.writer->asyncRead([candidateID](DatabaseConnection& c) {
    return c.fetchByKey<MonitoredCandidateRecord>(candidateID);
  });
  const std::optional<MonitoredCandidateRecord> candidate = co_await std::move(candidateRead);
  if (!candidate || candidate->state != State::preparing) co_return false;

  auto titleRead = database_.writer->asyncRead([id = candidate->bookId](DatabaseConnection& c) {
    return c.fetchValue<QString>("SELECT title FROM book WHERE id = ?", id);
  });
  const std::optional<QString> title = co_await std::move(titleRead);
  if (!title) co_return false;

  auto choosing = preparationOptions();
  const library::PrepareOptions options = co_await std::move(choosing);
  const std::optional<QString> job =
      preparation_.queue(candidate->bookId, candidate->sourceSha256, options,
                         QStringLiteral("Preparing the update to “") + *title + QStringLiteral("”"));
  const QDateTime now = clock_.now();
  auto noting = database_.writer->asyncWrite([&](DatabaseConnection& c) {
    c.execute("UPDATE monitored_candidate SET job_id = ?, attempts = attempts + 1, updated_at = ? WHERE id = ?", job,
              now, candidateID);
  });
  co_await std::move(noting);

  if (job) {
    auto waiting = preparation_.waitAsync({*job});
    co_await std::move(waiting);
  }

  const library::EngineIdentity& engine = preparation_.engine();
  const QString key = library::preparationKey(options, engine.fontSet, engine.build);
  auto outcomeRead = database_.writer->asyncRead(
      [&](DatabaseConnection& c) { return jobOutcome(*candidate, key, job, c); });
  const JobOutcome outcome = co_await std::move(outcomeRead);

  if (outcome.edition &&
      objects_.contains(library::ObjectStore::Kind::packs, outcome.edition->packSha256.toStdString())) {
    auto publishing = publish(candidateID, *outcome.edition);
    co_return co_await std::move(publishing);
  }
  // No fault of the version: it stays preparing, and its job runs again at the next opening or
  // once there is space; the next settle publishes it.
  if (outcome.triedAgain) co_return false;
  auto failing = fail(candidateID, outcome.error.value_or(notPrepared));
  co_await std::move(failing);
  co_return false;
}

MonitoredSourceService::JobOutcome MonitoredSourceService::jobOutcome(const MonitoredCandidateRecord& candidate,
                                                                      const QString& key,
                                                                      const std::optional<QString>& jobID,
                                                                      DatabaseConnection& c) {
  JobOutcome outcome;
  outcome.edition = c.fetchOne<EditionRecord>("SELECT * FROM edition WHERE source_sha256 = ? AND preparation_key = ?",
                                              candidate.sourceSha256, key);
  if (jobID) {
    outcome.error =
        c.fetchValue<std::optional<QString>>("SELECT error FROM job WHERE id = ? AND state != 'complete'", *jobID)
            .value_or(std::nullopt);
    outcome.triedAgain =
        c.fetchValue<qint64>("SELECT COUNT(*) FROM job WHERE id = ? AND state = 'failed' AND detail != ''", *jobID)
            .value_or(0) > 0;
  }
  return outcome;
}

QCoro::Task<> MonitoredSourceService::fail(QString candidateID, QString reason) {
  const QDateTime now = clock_.now();
  auto failing = database_.writer->asyncWrite([&](DatabaseConnection& c) {
    const auto candidate = c.fetchByKey<MonitoredCandidateRecord>(candidateID);
    if (!candidate || candidate->state != State::preparing) return;
    c.execute("UPDATE monitored_candidate SET state = 'failed', error = ?, updated_at = ? WHERE id = ?", reason, now,
              candidateID);
    // Only the version that failed speaks for the file; a newer one has its own fate.
    c.execute("UPDATE monitored_file SET error = ?, updated_at = ? WHERE id = ? AND revision = ?",
              QStringLiteral("The latest version couldn’t be prepared, so the earlier one is kept: ") + reason, now,
              candidate->fileId, candidate->revision);
  });
  co_await std::move(failing);
}

bool MonitoredSourceService::closeCandidate(const QString& candidate, const std::optional<QString>& error,
                                            const QDateTime& at, DatabaseConnection& c) {
  c.execute("UPDATE monitored_candidate SET state = ?, error = ?, updated_at = ? WHERE id = ?",
            error ? State::failed : State::superseded, error, at, candidate);
  return false;
}

QCoro::Task<bool> MonitoredSourceService::publish(QString candidateID, EditionRecord edition) {
  const QDateTime now = clock_.now();
  auto publishing = database_.writer->asyncWrite([&](DatabaseConnection& c) {
    const auto candidate = c.fetchByKey<MonitoredCandidateRecord>(candidateID);
    if (!candidate || candidate->state != State::preparing) return false;

    // Anything that moved on while the version was prepared makes it stale.
    const auto file = c.fetchByKey<MonitoredFileRecord>(candidate->fileId);
    const auto folder = file ? c.fetchByKey<MonitoredFolderRecord>(file->folderId) : std::nullopt;
    auto book = file && file->bookId ? c.fetchByKey<BookRecord>(*file->bookId) : std::nullopt;
    if (!file || !folder || !folder->enabled || folder->generation != candidate->folderGeneration ||
        file->role != MonitoredFileRecord::Role::follow || file->bookId != candidate->bookId ||
        file->revision != candidate->revision || !book || book->trashedAt || book->removedAt)
      return closeCandidate(candidateID, std::nullopt, now, c);

    if (book->currentSource != candidate->expectedSource) {
      // Someone chose another version meanwhile; the next scan captures the file afresh.
      c.execute("UPDATE monitored_file SET observed_sha256 = NULL WHERE id = ?", file->id);
      return closeCandidate(candidateID, std::nullopt, now, c);
    }

    const auto owner =
        c.fetchValue<QString>("SELECT book_id FROM book_source WHERE source_sha256 = ?", candidate->sourceSha256);
    if (owner && *owner != book->id) return closeCandidate(candidateID, anotherBook, now, c);

    c.insert(BookSourceRecord{candidate->sourceSha256, book->id, candidate->sourceSha256.left(16), now},
             OnConflict::ignore);

    SourceTransitionRecord transition;
    transition.id = ImportService::newId();
    transition.bookId = book->id;
    transition.fromSha256 = book->currentSource;
    transition.toSha256 = candidate->sourceSha256;
    transition.at = now;
    transition.origin = QStringLiteral("monitor");
    transition.candidateId = candidateID;
    c.insert(transition);

    book->currentSource = candidate->sourceSha256;
    if (const auto report = library::PreparationReport::fromJson(edition.report))
      preparation::refreshBook(*book, *report);
    book->problemCode.reset();
    book->problemMessage.reset();
    book->updatedAt = now;
    c.update(*book);

    c.execute("UPDATE monitored_candidate SET state = 'published', error = NULL, updated_at = ? WHERE id = ?", now,
              candidateID);
    c.execute("UPDATE monitored_file SET accepted_sha256 = ?, error = NULL, updated_at = ? WHERE id = ?",
              candidate->sourceSha256, now, file->id);

    LibraryOpRecord op;
    op.opId = ImportService::newId();
    op.kind = QStringLiteral("monitor");
    op.summary = QStringLiteral("Updated “") + book->title + QStringLiteral("” from ") +
                 QString::fromStdString(std::filesystem::path(file->path.toStdString()).filename().string());
    op.at = now;
    c.insert(op);
    return true;
  });
  co_return co_await std::move(publishing);
}

}  // namespace vesk::import
