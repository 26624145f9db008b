/*
 * Turns one captured version of a file in a monitored folder into library state. process() reads
 * the file's row and routes it: without a book it goes to attach() when some book has these bytes
 * and to importNew() otherwise, and with a book its role decides, often leading to followed().
 * Reads and writes are separate awaited steps, so importNew() looks again inside its write and
 * falls back to attach() if another book took the bytes meanwhile. New bytes are stored under a
 * note that is settled after their rows are written. queueUnprepared() stands apart and works on
 * books, not files.
 */
#include "vesk/import/monitored_source_service.h"

#include "vesk/import/folder_monitor.h"
#include "vesk/import/import_service.h"
#include "vesk/library/pending_object.h"
#include "vesk/library/preparation_key.h"
#include "vesk/preparation/preparation_queue.h"

#include <QTimeZone>

namespace vesk::import {
namespace fs = std::filesystem;

namespace {

bool isLive(const BookRecord& book) { return !book.trashedAt && !book.removedAt; }

QString fileNameOf(const QString& relativePath) {
  return QString::fromStdString(fs::path(relativePath.toStdString()).filename().string());
}

const QString changedCopy =
    QStringLiteral("This copy of a followed book changed. Follow it instead, or import it as a separate book.");

const QString latestNotPrepared = QStringLiteral("The latest version couldn’t be prepared, so the earlier one is kept: ");
const QString newVersionNotPrepared = QStringLiteral("Its new version couldn’t be prepared.");

QString earlierVersion(const QString& title) {
  return QStringLiteral("The same file as an earlier version of “") + title +
         QStringLiteral("”. Link it to follow that book.");
}

}  // namespace

MonitoredSourceService::MonitoredSourceService(AppDatabase database, library::ObjectStore objects,
                                               PreparationJobs& preparation, Clock& clock)
    : database_(std::move(database)), objects_(std::move(objects)), preparation_(preparation), clock_(clock) {}

std::variant<MonitoredSourceService::Capture, MonitoredSourceService::CaptureProblem> MonitoredSourceService::capture(
    const fs::path& file, const fs::path& folder, const std::function<void()>& between) {
  auto read = import::capture(file, {.folder = folder, .refuseEmpty = true, .limit = captureLimit, .between = between});
  if (auto* problem = std::get_if<CaptureProblem>(&read)) return *problem;
  auto& bytes = std::get<import::Capture>(read);
  Capture result;
  result.data = std::move(bytes.data);
  result.sha256 = QString::fromStdString(bytes.sha256);
  result.size = bytes.size;
  // The catalog keeps whole milliseconds.
  result.modifiedAt = QDateTime::fromMSecsSinceEpoch(bytes.modifiedNs / 1'000'000, QTimeZone::utc());
  // Device and inode name the file itself and not its path, so a rename within the same file
  // system keeps this id.
  result.resourceID = FolderMonitor::resourceID(bytes.device, bytes.inode);
  return result;
}

// Puts what the capture saw onto the row, in memory only: the caller still has to save it. Role,
// book, accepted hash and error stay as they are, so each caller sets those for its own case. A
// file that was just read can't be missing, so that mark goes.
void MonitoredSourceService::record(MonitoredFileRecord& file, const Capture& capture) const {
  file.observedSha256 = capture.sha256;
  file.size = capture.size;
  file.modifiedAt = capture.modifiedAt;
  file.resourceId = capture.resourceID;
  file.missingAt.reset();
  file.updatedAt = clock_.now();
}

QCoro::Task<> MonitoredSourceService::saveFile(MonitoredFileRecord file) {
  auto saving = database_.writer->asyncWrite([file](DatabaseConnection& c) { c.update(file); });
  co_await std::move(saving);
}

QCoro::Task<MonitoredSourceService::Outcome> MonitoredSourceService::process(Capture capture, QString fileID) {
  auto fileRead = database_.writer->asyncRead(
      [fileID](DatabaseConnection& c) { return c.fetchByKey<MonitoredFileRecord>(fileID); });
  std::optional<MonitoredFileRecord> file = co_await std::move(fileRead);
  if (!file || file->role == MonitoredFileRecord::Role::ignored) co_return Outcome::ignored();

  const QString name = fileNameOf(file->path);
  const QString format = ImportService::formatOf(name.toStdString()).value_or(QStringLiteral("HTML"));

  if (!file->bookId) {
    // Looks among all sources and not just current ones, so bytes that a book has since moved on
    // from still find it; attach() tells the two cases apart.
    auto owner = database_.writer->asyncRead([sha = capture.sha256](DatabaseConnection& c) {
      return c.fetchOne<BookRecord>(
          "SELECT b.* FROM book b JOIN book_source s ON s.book_id = b.id WHERE s.source_sha256 = ?", sha);
    });
    std::optional<BookRecord> book = co_await std::move(owner);
    if (book) {
      auto attaching = attach(std::move(*file), std::move(*book), std::move(capture));
      co_return co_await std::move(attaching);
    }
    auto importing = importNew(std::move(*file), std::move(capture), name, format);
    co_return co_await std::move(importing);
  }

  auto bookRead = database_.writer->asyncRead(
      [id = *file->bookId](DatabaseConnection& c) { return c.fetchByKey<BookRecord>(id); });
  std::optional<BookRecord> book = co_await std::move(bookRead);
  if (!book) co_return Outcome::ignored();

  switch (file->role) {
    case MonitoredFileRecord::Role::suppressed: {
      record(*file, capture);
      if (!isLive(*book)) {
        auto saving = saveFile(*file);
        co_await std::move(saving);
        co_return Outcome::suppressed();
      }
      // The book is back in the library, so the file follows it again, and this same version goes
      // on to followed() after the switch.
      file->role = MonitoredFileRecord::Role::follow;
      auto saving = saveFile(*file);
      co_await std::move(saving);
      break;
    }
    case MonitoredFileRecord::Role::duplicate: {
      auto ownerRead = database_.writer->asyncRead([sha = capture.sha256](DatabaseConnection& c) {
        return c.fetchValue<QString>("SELECT book_id FROM book_source WHERE source_sha256 = ?", sha);
      });
      const std::optional<QString> owner = co_await std::move(ownerRead);
      record(*file, capture);
      // The copy is in order while its bytes are a source of its own book, earlier versions
      // included. When no book has these bytes, `owner` is empty and differs from the set book id,
      // so that counts as changed too.
      if (owner == file->bookId)
        file->error.reset();
      else
        file->error = changedCopy;
      auto saving = saveFile(*file);
      co_await std::move(saving);
      co_return Outcome::duplicate(*file->bookId);
    }
    case MonitoredFileRecord::Role::follow:
    case MonitoredFileRecord::Role::ignored: break;
  }
  auto following = followed(std::move(*file), std::move(*book), std::move(capture), name, format);
  co_return co_await std::move(following);
}

// The order of the checks matters: a book out of the library takes no version, the accepted
// version needs no candidate, and a clash must be found before the bytes are stored. Only a
// version that passes them all, and is neither being prepared nor already failed, becomes a
// candidate.
QCoro::Task<MonitoredSourceService::Outcome> MonitoredSourceService::followed(MonitoredFileRecord file, BookRecord book,
                                                                            Capture capture, QString fileName,
                                                                            QString format) {
  if (!isLive(book)) {
    record(file, capture);
    file.role = MonitoredFileRecord::Role::suppressed;
    auto saving = saveFile(file);
    co_await std::move(saving);
    co_return Outcome::suppressed();
  }

  // The file holds the accepted version again. If A was accepted, B became a candidate and the
  // file then went back to A, B's candidate is superseded because the file no longer holds B.
  if (file.acceptedSha256 == capture.sha256) {
    auto superseding = database_.writer->asyncWrite(
        [this, id = file.id](DatabaseConnection& c) { supersedeCandidates(id, c); });
    co_await std::move(superseding);
    record(file, capture);
    file.error.reset();
    auto saving = saveFile(file);
    co_await std::move(saving);
    co_return Outcome::unchanged();
  }

  // A new version may not collide with another book's source, by its bytes or by the id a
  // reader would know it by.
  struct Clash {
    QString source;
  };
  auto clashRead = database_.writer->asyncRead(
      [sha = capture.sha256, bookId = book.id](DatabaseConnection& c) -> std::optional<Clash> {
        std::optional<Clash> clash;
        c.forEachRow(
            "SELECT source_sha256, book_id FROM book_source WHERE source_sha256 = ? OR device_book_id = ?",
            [&](const SqlStatement& row) {
              if (clash) return;
              const QString source = row.text(0);
              // This book having had the very same bytes before isn't a clash, so a file may
              // return to an earlier version. A different source sharing only the 16-digit id is
              // one, even within this book.
              if (row.text(1) == bookId && source == sha) return;
              clash = Clash{source};
            },
            sha, sha.left(16));
        return clash;
      });
  const std::optional<Clash> clash = co_await std::move(clashRead);
  if (clash) {
    record(file, capture);
    // Tells apart the two conditions of the query: equal hashes mean the same file, otherwise only
    // the first 16 digits agree and a reader would take the two for one.
    file.error = clash->source == capture.sha256
                     ? QStringLiteral("Its new version is the same file as another book in your library.")
                     : QStringLiteral("Its new version can’t be told apart from another book on a reader.");
    auto saving = saveFile(file);
    co_await std::move(saving);
    co_return Outcome::conflict();
  }

  auto pendingRead = database_.writer->asyncRead([id = file.id, sha = capture.sha256](DatabaseConnection& c) {
    return c.fetchValue<QString>(
        "SELECT id FROM monitored_candidate WHERE file_id = ? AND state = 'preparing' AND source_sha256 = ?", id, sha);
  });
  // Awaited into a named local: GCC 12 miscompiles a co_await inside a condition.
  const std::optional<QString> pending = co_await std::move(pendingRead);
  // Capturing the same bytes while they are being prepared gives back the candidate already under
  // way instead of starting a second.
  if (pending) co_return Outcome::candidate(*pending);

  // A version that couldn't be prepared is tried once: capturing it again (every opening scans
  // every file) mustn't queue it again and again.
  auto failedRead = database_.writer->asyncRead([id = file.id, sha = capture.sha256](DatabaseConnection& c) {
    return c.fetchValue<std::optional<QString>>(
        "SELECT error FROM monitored_candidate WHERE file_id = ? AND state = 'failed' AND source_sha256 = ?\n"
        "ORDER BY updated_at DESC LIMIT 1",
        id, sha);
  });
  // Two levels: the outer optional is empty when no such candidate failed, the inner one when it
  // failed with a null error. Only the outer decides here; the inner picks the wording below.
  const std::optional<std::optional<QString>> failed = co_await std::move(failedRead);
  if (failed) {
    record(file, capture);
    if (!file.error) file.error = latestNotPrepared + failed->value_or(newVersionNotPrepared);
    auto saving = saveFile(file);
    co_await std::move(saving);
    co_return Outcome::conflict();
  }

  // Noted until the candidate's rows are written (pending_object.h).
  library::PendingObject noted =
      library::storeNoted(objects_, capture.data, capture.sha256.toStdString(), library::ObjectStore::Kind::originals);
  const QDateTime now = clock_.now();
  const QString candidateID = ImportService::newId();
  // Raised once for each new candidate. acceptedSha256 isn't touched here, so the earlier version
  // stays the accepted one while this one is prepared.
  file.revision += 1;
  record(file, capture);
  file.error.reset();
  auto recording = database_.writer->asyncWrite([&](DatabaseConnection& c) {
    recordCandidate(c, file, capture, fileName, format, now, file.id, candidateID, book.id, book);
  });
  co_await std::move(recording);
  // Reached only when the write has succeeded and the rows are in the catalog; a write that throws
  // skips it.
  noted.settle();
  co_return Outcome::candidate(candidateID);
}

// The first case that holds decides. Say a book went from source A to B and no file follows it: a
// file holding B then follows it, and one holding A becomes a duplicate with the error about an
// earlier version. Once a file follows the book, a second one holding B is a duplicate without an
// error. A book out of the library suppresses the file whatever its bytes.
QCoro::Task<MonitoredSourceService::Outcome> MonitoredSourceService::attach(MonitoredFileRecord file, BookRecord book,
                                                                          Capture capture) {
  auto followedRead = database_.writer->asyncRead([id = book.id](DatabaseConnection& c) {
    return c.fetchValue<qint64>("SELECT COUNT(*) FROM monitored_file WHERE book_id = ? AND role = 'follow'", id)
               .value_or(0) > 0;
  });
  const bool alreadyFollowed = co_await std::move(followedRead);

  record(file, capture);
  file.bookId = book.id;
  Outcome outcome;
  if (!isLive(book)) {
    file.role = MonitoredFileRecord::Role::suppressed;
    outcome = Outcome::suppressed();
  } else if (alreadyFollowed) {
    file.role = MonitoredFileRecord::Role::duplicate;
    file.error.reset();
    outcome = Outcome::duplicate(book.id);
  } else if (book.currentSource == capture.sha256) {
    file.role = MonitoredFileRecord::Role::follow;
    file.acceptedSha256 = capture.sha256;
    outcome = Outcome::linked(book.id);
  } else {
    file.role = MonitoredFileRecord::Role::duplicate;
    file.error = earlierVersion(book.title);
    outcome = Outcome::duplicate(book.id);
  }
  auto saving = saveFile(file);
  co_await std::move(saving);
  co_return outcome;
}

QCoro::Task<MonitoredSourceService::Outcome> MonitoredSourceService::importNew(MonitoredFileRecord file, Capture capture,
                                                                             QString fileName, QString format) {
  // knownBook() has to run inside a write, even as a mere lookup. With false a trashed book stays
  // trashed, and attach() then suppresses the file.
  auto knownRead = database_.writer->asyncWrite(
      [sha = capture.sha256](DatabaseConnection& c) { return ImportService::knownBook(sha, false, c); });
  std::optional<QString> known = co_await std::move(knownRead);

  if (!known) {
    // Noted until the book's rows are written (pending_object.h).
    library::PendingObject noted =
        library::storeNoted(objects_, capture.data, capture.sha256.toStdString(), library::ObjectStore::Kind::originals);
    // Chosen before the write begins, because the write's callback is a plain function and can't
    // await.
    auto choosing = preparationOptions();
    const library::PrepareOptions options = co_await std::move(choosing);
    const library::EngineIdentity& engine = preparation_.engine();
    const QString key = library::preparationKey(options, engine.fontSet, engine.build);
    const QDateTime now = clock_.now();
    const QString bookID = ImportService::newId();
    const QString title = ImportService::title(fileName);
    // A copy, so that `file` is still free of a book if the write finds another owner and attach()
    // has to start from the unlinked row.
    MonitoredFileRecord followed = file;
    record(followed, capture);
    followed.bookId = bookID;
    followed.role = MonitoredFileRecord::Role::follow;
    followed.acceptedSha256 = capture.sha256;
    struct Written {
      std::optional<QString> other, job;
    };
    // The book, its file row and its first preparation are one write: a program stopped
    // between them would leave a book that nothing ever prepares. The lookup is repeated here:
    // another file with the same bytes may have become a book since, and this one is then a
    // copy of it rather than an error.
    auto recording = database_.writer->asyncWrite([&](DatabaseConnection& c) -> Written {
      if (auto other = ImportService::knownBook(capture.sha256, false, c)) return {other, std::nullopt};
      ImportService::recordBook(capture.sha256, capture.size, fileName, format, now, bookID, title, false, false, c);
      c.update(followed);
      return {std::nullopt,
              preparation::PreparationQueue::enqueue(bookID, std::nullopt, key, 0, options, std::nullopt,
                                                     QStringLiteral("Preparing “") + title + QStringLiteral("”"),
                                                     now, c)};
    });
    const Written written = co_await std::move(recording);
    noted.settle();
    if (!written.other) {
      // The job was written straight into the catalog and not through queue(), so the queue has to
      // be told to look.
      preparation_.wake();
      co_return Outcome::added(bookID, written.job);
    }
    known = written.other;
  }
  auto bookRead =
      database_.writer->asyncRead([id = *known](DatabaseConnection& c) { return c.fetchByKey<BookRecord>(id); });
  std::optional<BookRecord> book = co_await std::move(bookRead);
  if (!book) co_return Outcome::ignored();
  auto attaching = attach(std::move(file), std::move(*book), std::move(capture));
  co_return co_await std::move(attaching);
}

// Catches up live books whose current source has neither an edition nor a prepare job, earliest
// added first. An edition or job of an earlier version doesn't count, because both lookups go by
// current_source.
QCoro::Task<std::vector<QString>> MonitoredSourceService::queueUnprepared() {
  struct Unprepared {
    QString id, title;
  };
  auto reading = database_.writer->asyncRead([](DatabaseConnection& c) {
    // The key range below stands for a prefix match: “;” comes right after “:” in ASCII, so for a
    // source abc the keys from “prepare:abc:” up to but not including “prepare:abc;” are those
    // that start with “prepare:abc:”, whatever follows.
    std::vector<Unprepared> books;
    // A job of any state counts: one that failed for good has said so on its book.
    c.forEachRow(
        "SELECT b.id, b.title FROM book b WHERE b.trashed_at IS NULL AND b.removed_at IS NULL\n"
        "  AND NOT EXISTS (SELECT 1 FROM edition e WHERE e.source_sha256 = b.current_source)\n"
        "  AND NOT EXISTS (SELECT 1 FROM job j WHERE j.kind = 'prepare'\n"
        "                    AND j.dedupe_key >= 'prepare:' || b.current_source || ':'\n"
        "                    AND j.dedupe_key < 'prepare:' || b.current_source || ';')\n"
        "ORDER BY b.added_at",
        [&](const SqlStatement& row) { books.push_back({row.text(0), row.text(1)}); });
    return books;
  });
  const std::vector<Unprepared> books = co_await std::move(reading);
  std::vector<QString> jobs;
  if (books.empty()) co_return jobs;
  auto choosing = preparationOptions();
  const library::PrepareOptions options = co_await std::move(choosing);
  for (const Unprepared& book : books)
    if (auto job = preparation_.queue(book.id, std::nullopt, options,
                                      QStringLiteral("Preparing “") + book.title + QStringLiteral("”")))
      jobs.push_back(*job);
  co_return jobs;
}

}  // namespace vesk::import
