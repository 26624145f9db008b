#include "vesk/import/monitored_source_service.h"

#include "vesk/import/folder_monitor.h"
#include "vesk/import/import_service.h"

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

QString earlierVersion(const QString& title) {
  return QStringLiteral("The same file as an earlier version of “") + title +
         QStringLiteral("”. Link it to follow that book.");
}

}  // namespace

MonitoredSourceService::MonitoredSourceService(AppDatabase database, library::ObjectStore objects,
                                               PreparationJobs& preparation, Clock& clock)
    : database_(std::move(database)), objects_(std::move(objects)), preparation_(preparation), clock_(clock) {}

std::variant<MonitoredSourceService::Capture, MonitoredSourceService::CaptureProblem> MonitoredSourceService::capture(
    const fs::path& file, const fs::path& folder) {
  auto read = import::capture(file, {.folder = folder});
  if (auto* problem = std::get_if<CaptureProblem>(&read)) return *problem;
  auto& bytes = std::get<import::Capture>(read);
  Capture result;
  result.data = std::move(bytes.data);
  result.sha256 = QString::fromStdString(bytes.sha256);
  result.size = bytes.size;
  // The catalog keeps whole milliseconds.
  result.modifiedAt = QDateTime::fromMSecsSinceEpoch(bytes.modifiedNs / 1'000'000, QTimeZone::utc());
  result.resourceID = FolderMonitor::resourceID(bytes.device, bytes.inode);
  return result;
}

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
              if (row.text(1) == bookId && source == sha) return;
              clash = Clash{source};
            },
            sha, sha.left(16));
        return clash;
      });
  const std::optional<Clash> clash = co_await std::move(clashRead);
  if (clash) {
    record(file, capture);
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
  if (pending) co_return Outcome::candidate(*pending);

  objects_.put(capture.data, library::ObjectStore::Kind::originals);
  const QDateTime now = clock_.now();
  const QString candidateID = ImportService::newId();
  file.revision += 1;
  record(file, capture);
  file.error.reset();
  auto recording = database_.writer->asyncWrite([&](DatabaseConnection& c) {
    recordCandidate(c, file, capture, fileName, format, now, file.id, candidateID, book.id, book);
  });
  co_await std::move(recording);
  co_return Outcome::candidate(candidateID);
}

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
  auto knownRead = database_.writer->asyncWrite(
      [sha = capture.sha256](DatabaseConnection& c) { return ImportService::knownBook(sha, false, c); });
  std::optional<QString> known = co_await std::move(knownRead);

  QString bookID, title;
  if (!known) {
    objects_.put(capture.data, library::ObjectStore::Kind::originals);
    const QDateTime now = clock_.now();
    bookID = ImportService::newId();
    title = ImportService::title(fileName);
    // The lookup is repeated in the writing transaction: another file with the same bytes may
    // have become a book since, and this one is then a copy of it rather than an error.
    auto recording = database_.writer->asyncWrite([&](DatabaseConnection& c) -> std::optional<QString> {
      if (auto other = ImportService::knownBook(capture.sha256, false, c)) return other;
      ImportService::recordBook(capture.sha256, capture.size, fileName, format, now, bookID, title, false, false, c);
      return std::nullopt;
    });
    known = co_await std::move(recording);
  }
  if (known) {
    auto bookRead =
        database_.writer->asyncRead([id = *known](DatabaseConnection& c) { return c.fetchByKey<BookRecord>(id); });
    std::optional<BookRecord> book = co_await std::move(bookRead);
    if (!book) co_return Outcome::ignored();
    auto attaching = attach(std::move(file), std::move(*book), std::move(capture));
    co_return co_await std::move(attaching);
  }

  record(file, capture);
  file.bookId = bookID;
  file.role = MonitoredFileRecord::Role::follow;
  file.acceptedSha256 = capture.sha256;
  auto saving = saveFile(file);
  co_await std::move(saving);

  auto choosing = preparationOptions();
  const library::PrepareOptions options = co_await std::move(choosing);
  const std::optional<QString> job =
      preparation_.queue(bookID, std::nullopt, options, QStringLiteral("Preparing “") + title + QStringLiteral("”"));
  co_return Outcome::added(bookID, job);
}

}  // namespace vesk::import
