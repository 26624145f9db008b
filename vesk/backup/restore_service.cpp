#include "vesk/backup/restore_service.h"

#include "base/sha256.h"
#include "vesk/backup/backup_files.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/missing_original.h"
#include "vesk/backup/catalog_copy.h"
#include "vesk/backup/drive_gone.h"
#include "vesk/backup/restore_leftovers.h"
#include "vesk/database/date_text.h"
#include "vesk/database/library_op_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <tuple>
#include <fcntl.h>
#include <algorithm>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::backup {

namespace {

using Problem = FolderBackup::Problem;

// The backup's objects this library lacks whole: what a merge or a replace stores, and what the
// preview counts, one look at the store each. An object of another size than the backup's copy
// is damaged, and so is an original a check, a backup or a restore found not matching its
// fingerprint. A copy the backup itself lost can't be stored.
std::vector<const FolderBackup::Manifest::Entry*> objectsToBringBack(const library::ObjectStore& objects,
                                                                     const FolderBackup::Manifest& manifest,
                                                                     const std::set<QString>& damaged,
                                                                     const std::set<QString>& lostThere) {
  std::vector<const FolderBackup::Manifest::Entry*> wanted;
  for (const FolderBackup::Manifest::Entry& entry : manifest.objects) {
    const auto kind = library::ObjectStore::kindFromRawText(entry.path.section(u'/', 1, 1).toStdString());
    if (!kind || lostThere.contains(entry.path)) continue;
    const std::optional<std::int64_t> size = objects.size(*kind, entry.sha256.toStdString());
    if (!size || *size != entry.size || (*kind == library::ObjectStore::Kind::originals && damaged.contains(entry.sha256)))
      wanted.push_back(&entry);
  }
  return wanted;
}

std::set<QString> pathsOf(const FolderBackup::Damage& damage) {
  std::set<QString> paths(damage.missing.begin(), damage.missing.end());
  paths.insert(damage.changed.begin(), damage.changed.end());
  return paths;
}

bool isOriginal(const FolderBackup::Manifest::Entry& entry) {
  return entry.path.section(u'/', 1, 1) == QLatin1StringView("originals");
}

std::set<QString> textSet(DatabaseConnection& c, std::string_view sql) {
  const std::vector<QString> values = c.fetchValues<QString>(sql);
  return {values.begin(), values.end()};
}

std::set<QString> damagedOriginals(const AppDatabase& database) {
  return database.writer->read(
      [](DatabaseConnection& c) { return textSet(c, "SELECT sha256 FROM original WHERE damaged_at IS NOT NULL"); });
}

// The title of a book outside the Trash whose current original is `sha`, if any.
std::optional<QString> titleHere(DatabaseConnection& c, const QString& sha) {
  return c.fetchValue<QString>(
      "SELECT title FROM book WHERE current_source = ? AND removed_at IS NULL AND trashed_at IS NULL ORDER BY title LIMIT 1",
      sha);
}

// The backup's files among `damage` that this library holds whole all the same, by their path:
// it needs nothing of them from the backup.
std::set<QString> lostButHere(const library::ObjectStore& objects, const FolderBackup::Manifest& manifest,
                              const std::set<QString>& damaged, const FolderBackup::Damage& damage) {
  const std::set<QString> lost = pathsOf(damage);
  const std::vector<const FolderBackup::Manifest::Entry*> lacking = objectsToBringBack(objects, manifest, damaged, {});
  std::set<QString> here;
  for (const FolderBackup::Manifest::Entry& entry : manifest.objects)
    if (lost.contains(entry.path) &&
        std::none_of(lacking.begin(), lacking.end(), [&](const auto* lacked) { return lacked == &entry; }))
      here.insert(entry.path);
  return here;
}

struct NotBackFound {
  std::vector<RestoreService::NotBack> books;
  qint64 others = 0, othersHere = 0;
};

// The backup's books whose original is among `damage`'s files, by title and why, and how many of
// those files are no book's original; each told apart by whether the library holds it whole.
NotBackFound notBackFrom(DatabaseConnection& backup, const FolderBackup::Damage& damage, const std::set<QString>& here) {
  NotBackFound found;
  for (const bool missing : {true, false})
    for (const QString& path : missing ? damage.missing : damage.changed) {
      if (path == FolderBackup::catalogName) continue;
      const bool whole = here.contains(path);
      const std::vector<QString> titles =
          path.section(u'/', 1, 1) == QLatin1StringView("originals")
              ? backup.fetchValues<QString>("SELECT title FROM book WHERE current_source = ? AND removed_at IS NULL "
                                            "ORDER BY title",
                                            path.section(u'/', 2, 2))
              : std::vector<QString>{};
      if (titles.empty()) ++(whole ? found.othersHere : found.others);
      for (const QString& title : titles) found.books.push_back({title, missing, whole});
    }
  std::sort(found.books.begin(), found.books.end(), [](const auto& a, const auto& b) { return a.title < b.title; });
  return found;
}

// Whether the live library has anything of its own: a book (one emptied from the Trash too), a
// saved item, a collection, or a backup folder it chose or wrote to.
bool restoreFindsHistory(DatabaseConnection& c) {
  for (const char* table : {"book", "saved_item", "collection", "backup_destination", "backup_folder"})
    if (c.tableExists(table) && c.fetchValue<qint64>("SELECT 1 FROM " + quotedIdentifier(table) + " LIMIT 1"))
      return true;
  return false;
}

// The newest complete backup of the library `manifest` is of, beside `folder` and made after it,
// that holds books none of whose sources are among `sources`, the chosen backup's. A backup there
// that can't be read is passed over.
std::optional<RestoreService::Preview::Newer> newerBackupBeside(const QString& folder,
                                                                const FolderBackup::Manifest& manifest,
                                                                const std::set<QString>& sources,
                                                                const QString& staging) {
  if (manifest.libraryID.isEmpty() || manifest.libraryID == QLatin1StringView("unknown")) return std::nullopt;
  const LibraryIdentity chosen(QString(), {{manifest.libraryID, manifest.created, manifest.catalog.sha256, LibraryIdentity::Answer::none, {}}});
  const QString self = QFileInfo(folder).canonicalFilePath();
  for (const FolderBackup::Snapshot& snapshot : FolderBackup::snapshots(QFileInfo(folder).absolutePath())) {
    if (!snapshot.complete || snapshot.created < manifest.created) continue;
    if (QFileInfo(snapshot.url).canonicalFilePath() == self) continue;
    const std::optional<FolderBackup::Manifest> other = FolderBackup::manifest(snapshot.url);
    if (!other || !chosen.isNewerThanPast(other->libraryID, other->created, other->catalog.sha256)) continue;
    try {
      RestoreService::WorkingCopy copy = RestoreService::openBackupCatalog(snapshot.url, *other, staging);
      std::map<QString, std::vector<QString>> sourcesOf;
      for (const BookSourceRecord& s : copy.connection().fetchAll<BookSourceRecord>())
        sourcesOf[s.bookId].push_back(s.sourceSha256);
      std::vector<QString> titles;
      for (const BookRecord& book : copy.connection().fetchAll<BookRecord>("SELECT * FROM book WHERE removed_at IS NULL")) {
        const auto& shas = sourcesOf[book.id];
        if (std::none_of(shas.begin(), shas.end(), [&](const QString& sha) { return sources.contains(sha); }))
          titles.push_back(book.title);
      }
      if (titles.empty()) continue;
      std::sort(titles.begin(), titles.end());
      return RestoreService::Preview::Newer{other->created, std::move(titles)};
    } catch (const std::exception&) {
      // Unreadable, damaged or newer: it tells nothing of its books.
    }
  }
  return std::nullopt;
}

// A read of the backup `folder` (held open as `dir`, or -1) failed with `error`: where its drive
// went, that is what is said.
void throwIfDriveGone(const QString& folder, int dir, int error) {
  if (backupDriveGone(folder, dir, error)) throw Problem(Problem::Kind::driveGone, folder);
}

FileDescriptor openBackupFolder(const QString& folder) {
  FileDescriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) throwIfDriveGone(folder, -1, errno);
  if (!fd) throw Problem(Problem::Kind::notABackup);
  return fd;
}

// Why the copy of a backup's catalog into `folder` (inside the library) failed with `error`.
Failure stagingFailure(const QString& folder, int error) {
  if (error == ENOSPC || error == EDQUOT)
    return Failure(QStringLiteral("the disk that holds your library is full (%1); free some space there and try again")
                       .arg(QFileInfo(QDir::cleanPath(folder)).absolutePath()),
                   error);
  return Failure(QStringLiteral("Couldn’t copy the backup’s catalog into “%1” (%2)")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(error))),
                 error);
}

// Streams `in`, the catalog of the backup `folder` held open as `dir`, into a new private file,
// answering the fingerprint of what was written.
QString copyOut(const QString& folder, int dir, int in, const QString& to) {
  const QString staging = QFileInfo(to).absolutePath();
  const FileDescriptor out(::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out) throw stagingFailure(staging, errno);
  Sha256 hash;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      throwIfDriveGone(folder, dir, error);
      throw Failure::fromErrno(QStringLiteral("Couldn’t read"), QString(FolderBackup::catalogName), error);
    }
    if (n == 0) break;
    hash.update(std::string_view(buffer.data(), std::size_t(n)));
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer.data() + done, std::size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw stagingFailure(staging, w < 0 ? errno : EIO);
      done += w;
    }
  }
  if (::fsync(out.get()) != 0) throw stagingFailure(staging, errno);
  return QString::fromStdString(hash.finishHex());
}

// Whether the drive of the backup `folder` (held open as `dir`) went while `in`, one of its
// files, was read: the error a copy out of it met may have been the library's own disk's.
bool driveWentDuring(const QString& folder, int dir, int in) {
  char probe = 0;
  const int error = ::pread(in, &probe, 1, 0) < 0 ? errno : 0;
  return backupDriveGone(folder, dir, error);
}

}  // namespace

void RestoreService::WorkingCopy::release() noexcept {
  connection_.reset();
  if (path_.isEmpty()) return;
  QFile::remove(path_);
  QFile::remove(path_ + QStringLiteral("-journal"));
  path_.clear();
}

QString RestoreService::stagingFolder() const {
  // Where the restore needs room anyway, and where the next opening clears what a killed one left.
  return QString::fromStdString((objects_.root() / "incoming").string());
}

RestoreService::RestoreService(AppDatabase database, library::ObjectStore objects, CatalogRevisions revisions,
                               Clock& clock)
    : database_(std::move(database)), objects_(std::move(objects)), revisions_(std::move(revisions)), clock_(&clock) {}

RestoreService::WorkingCopy RestoreService::openBackupCatalog(const QString& folder,
                                                              const FolderBackup::Manifest& manifest,
                                                              const QString& staging) {
  WorkingCopy copy;
  // A file of our own (created, never opened as found): nobody else can swap the copy between
  // check and use.
  const QString path = QDir(staging).filePath(QStringLiteral("vesk-restore-") +
                                              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                              QStringLiteral(".sqlite"));
  {
    const FileDescriptor dir = openBackupFolder(folder);
    const FileDescriptor in = openBeneath(dir.get(), FolderBackup::catalogName);
    if (!in) {
      const int error = errno;
      throwIfDriveGone(folder, dir.get(), error);
      throw Problem(error == ENOENT ? Problem::Kind::missing : Problem::Kind::damaged, QString(FolderBackup::catalogName));
    }
    // The catalog opened is the one verified, whatever the folder holds by now.
    // Named before the copy: one cut short goes with the value too.
    copy.path_ = path;
    if (copyOut(folder, dir.get(), in.get(), path) != manifest.catalog.sha256) {
      if (driveWentDuring(folder, dir.get(), in.get())) throw Problem(Problem::Kind::driveGone, folder);
      throw Problem(Problem::Kind::damaged, QString(FolderBackup::catalogName));
    }
  }
  copy.connection_ = openCatalogFile(copy.path_, true);
  // What little temporary work the migration needs stays in memory: the computer's temporary
  // folder may be full.
  copy.connection_->executeScript("PRAGMA temp_store = MEMORY");
  if (AppDatabase::isNewer(*copy.connection_)) throw Problem(Problem::Kind::newer);
  AppDatabase::migrator().migrate(*copy.connection_);
  return copy;
}

std::pair<FolderBackup::Manifest, RestoreService::Preview> RestoreService::preview(
    const QString& folder, const FolderBackup::Progress& progress, const FolderBackup::Between& between) const {
  // The originals here the backup holds are read after its own files: counted first, so that the
  // progress runs once from start to end.
  qint64 hereToRead = 0;
  if (const std::optional<FolderBackup::Manifest> listed = FolderBackup::manifest(folder))
    for (const FolderBackup::Manifest::Entry& entry : listed->objects)
      if (isOriginal(entry) && objects_.size(library::ObjectStore::Kind::originals, entry.sha256.toStdString()) == entry.size)
        ++hereToRead;
  qint64 backupFiles = 0;
  auto [manifest, damage] = FolderBackup::inspect(
      folder,
      [&](qint64 done, qint64 total) {
        backupFiles = total;
        if (progress) progress(done, total + hereToRead);
      },
      between);
  // Without its catalog a backup says nothing of its books: nothing of it can be used.
  for (const bool missing : {true, false})
    for (const QString& path : missing ? damage.missing : damage.changed)
      if (path == FolderBackup::catalogName) throw Problem(missing ? Problem::Kind::missing : Problem::Kind::damaged, path);
  const std::set<QString> lostThere = pathsOf(damage);

  // A changed byte no check has seen yet: each original here the backup lists is read, so that
  // a restore never says the library has a file it didn't read, those whose copy the backup lost
  // too. What is found, whole or not, is recorded as a check records it, and the apply then
  // mends what it can.
  {
    std::vector<QString> gone, damagedNow, wholeNow;
    qint64 done = 0;
    for (const FolderBackup::Manifest::Entry& entry : manifest.objects) {
      if (!isOriginal(entry)) continue;
      const std::string sha = entry.sha256.toStdString();
      const std::optional<std::int64_t> size = objects_.size(library::ObjectStore::Kind::originals, sha);
      if (!size) continue;
      // Cut short or grown: damaged without a read.
      if (*size != entry.size) {
        damagedNow.push_back(entry.sha256);
        continue;
      }
      try {
        objects_.verify(library::ObjectStore::Kind::originals, sha, between);
        wholeNow.push_back(entry.sha256);
      } catch (const library::ObjectStore::Problem& problem) {
        if (problem.kind == library::ObjectStore::Problem::Kind::damaged) damagedNow.push_back(entry.sha256);
        if (problem.isNotFound()) gone.push_back(entry.sha256);
      }
      if (progress) progress(backupFiles + std::min(++done, hereToRead), backupFiles + hereToRead);
    }
    // Those gone since they were counted weren't read: the progress ends all the same.
    if (progress && done < hereToRead) progress(backupFiles + hereToRead, backupFiles + hereToRead);
    if (!damagedNow.empty() || !gone.empty() || !wholeNow.empty()) {
      const QDateTime at = clock_->now();
      database_.writer->write([&](DatabaseConnection& c) {
        for (const QString& sha : damagedNow) library::recordDamagedOriginal(c, sha, at);
        for (const QString& sha : gone) library::recordMissingOriginal(c, sha, at);
        for (const QString& sha : wholeNow) library::recordOriginalFound(c, sha, at);
      });
    }
  }

  WorkingCopy copy = openBackupCatalog(folder, manifest, stagingFolder());
  DatabaseConnection& backup = copy.connection();

  const std::set<QString> backupSources = textSet(backup, "SELECT source_sha256 FROM book_source");
  const std::vector<BookRecord> backupBooks = backup.fetchAll<BookRecord>("SELECT * FROM book WHERE removed_at IS NULL");
  const std::set<QString> backupKeys = textSet(backup, "SELECT origin_key FROM saved_item");
  const std::set<QString> backupNames = textSet(backup, "SELECT name FROM collection WHERE removed_at IS NULL");

  struct Live {
    std::set<QString> sources, keys, names;
    std::map<QString, std::vector<QString>> sourcesOfBook;
  };
  const Live live = database_.writer->read([](DatabaseConnection& c) {
    Live l;
    // Only a book still in the library is here; one emptied from the Trash is brought back.
    l.sources = textSet(c, "SELECT s.source_sha256 FROM book_source s JOIN book b ON b.id = s.book_id "
                           "WHERE b.removed_at IS NULL");
    l.keys = textSet(c, "SELECT origin_key FROM saved_item");
    l.names = textSet(c, "SELECT name FROM collection WHERE removed_at IS NULL");
    for (const BookSourceRecord& s : c.fetchAll<BookSourceRecord>()) l.sourcesOfBook[s.bookId].push_back(s.sourceSha256);
    return l;
  });
  const std::vector<QString> liveBooks = database_.writer->read(
      [](DatabaseConnection& c) { return c.fetchValues<QString>("SELECT id FROM book WHERE removed_at IS NULL"); });

  Preview preview;
  preview.created = manifest.created;
  preview.scope = manifest.scope;
  preview.host = manifest.host;
  const LibraryIdentity identity = database_.writer->read([](DatabaseConnection& c) { return LibraryIdentity::read(c); });
  preview.ofThisLibrary = identity.owns(manifest.libraryID, manifest.created, manifest.catalog.sha256);
  // This library's own and its past's are one library here; every other is told by its id.
  const auto libraryKey = [](bool own, const QString& id) { return own ? QString() : u'#' + id; };
  const QString reviewedKey = libraryKey(preview.ofThisLibrary, manifest.libraryID);
  std::set<QString> librariesListed;
  for (const FolderBackup::Owned& o : FolderBackup::ownedSnapshots(QFileInfo(folder).absolutePath())) {
    preview.folderMoments.push_back(o.snapshot.created);
    if (!o.snapshot.complete) continue;
    const bool own = identity.owns(o.libraryID, o.snapshot.created, o.catalogSha256);
    const QString key = libraryKey(own, o.libraryID);
    if (!librariesListed.insert(key).second) continue;
    preview.folderLibraries.push_back({o.snapshot.url, o.host, o.snapshot.created, own, key == reviewedKey});
  }
  if (preview.folderLibraries.size() < 2) preview.folderLibraries.clear();  // nothing to choose between
  auto anyIn = [](const std::vector<QString>& shas, const std::set<QString>& set) {
    return std::any_of(shas.begin(), shas.end(), [&](const QString& sha) { return set.contains(sha); });
  };
  for (const QString& id : liveBooks) {
    const auto it = live.sourcesOfBook.find(id);
    if (it == live.sourcesOfBook.end() || !anyIn(it->second, backupSources)) ++preview.booksOnlyHere;
  }
  std::map<QString, std::vector<QString>> backupSourcesOfBook;
  for (const BookSourceRecord& s : backup.fetchAll<BookSourceRecord>())
    backupSourcesOfBook[s.bookId].push_back(s.sourceSha256);
  // A book whose file the backup lost, and the library doesn't hold, can't come back: it is
  // named among what can't, and counted neither as coming back nor as here. A book here whose
  // file is gone or damaged here is no book here whole either.
  const std::set<QString> wholeHere = lostButHere(objects_, manifest, damagedOriginals(database_), damage);
  std::set<QString> listed;
  for (const FolderBackup::Manifest::Entry& entry : manifest.objects)
    if (isOriginal(entry)) listed.insert(entry.sha256);
  qint64 cantComeBack = 0;
  for (const BookRecord& book : backupBooks) {
    const QString path = QStringLiteral("objects/originals/") + book.currentSource;
    const auto it = backupSourcesOfBook.find(book.id);
    if (it != backupSourcesOfBook.end() && anyIn(it->second, live.sources)) {
      if (lostThere.contains(path) && !wholeHere.contains(path)) ++cantComeBack;
      continue;
    }
    const bool stored = objects_.contains(library::ObjectStore::Kind::originals, book.currentSource.toStdString());
    if (lostThere.contains(path) && !stored) {
      ++cantComeBack;
      continue;
    }
    ++preview.booksToBringBack;
    // A file the backup never held (missing when it was made): the book comes back without it.
    if (!listed.contains(book.currentSource) && !stored) preview.withoutFile.push_back(book.title);
  }
  std::sort(preview.withoutFile.begin(), preview.withoutFile.end());
  preview.books = qint64(backupBooks.size());
  preview.alreadyHere = preview.books - preview.booksToBringBack - cantComeBack;
  for (const QString& key : backupKeys) preview.savedToAdd += live.keys.contains(key) ? 0 : 1;
  for (const QString& name : backupNames) preview.collectionsToAdd += live.names.contains(name) ? 0 : 1;
  const auto adding = objectsToBringBack(objects_, manifest, damagedOriginals(database_), lostThere);
  preview.filesToBringBack = qint64(adding.size());
  NotBackFound notBack = notBackFrom(backup, damage, wholeHere);
  preview.notBack = std::move(notBack.books);
  preview.otherFilesNotBack = notBack.others;
  preview.otherFilesHere = notBack.othersHere;
  preview.damage = damage;
  preview.newerBeside = newerBackupBeside(folder, manifest, backupSources, stagingFolder());
  database_.writer->read([&](DatabaseConnection& c) {
    for (const FolderBackup::Manifest::Entry* entry : adding) {
      if (!isOriginal(*entry)) continue;
      const std::optional<QString> title = titleHere(c, entry->sha256);
      if (!title) continue;
      const bool gone = !objects_.contains(library::ObjectStore::Kind::originals, entry->sha256.toStdString());
      (gone ? preview.missingHere : preview.damagedHere).push_back(*title);
    }
  });
  return {std::move(manifest), preview};
}

RestoreService::Applied RestoreService::apply(const QString& folder, const FolderBackup::Manifest& manifest, How how,
                                              const std::function<void()>& between,
                                              const FolderBackup::Damage& damage) const {
  if (!manifest.holdsOnlyBackupPaths()) throw Problem(Problem::Kind::notABackup);
  // A replace puts the backup's catalog in place of the library's: every book it lists must come
  // with it, so a backup that lost any file can't replace the library.
  if (how == How::replace && !damage.whole())
    throw Problem(damage.missing.empty() ? Problem::Kind::damaged : Problem::Kind::missing,
                  damage.missing.empty() ? damage.changed.front() : damage.missing.front());
  // The catalog first: a folder changed since the preview changes nothing here.
  WorkingCopy copy = openBackupCatalog(folder, manifest, stagingFolder());
  const std::vector<const FolderBackup::Manifest::Entry*> adding =
      objectsToBringBack(objects_, manifest, damagedOriginals(database_), pathsOf(damage));
  // Written before the first object is stored, and gone only once the transaction has named
  // them: a restore stopped part-way (a quit, a damaged object) leaves it for the next opening to
  // clear up after. The objects of an earlier stopped restore stay listed with ours.
  const QString root = QString::fromStdString(objects_.root().string());
  const QString record = QDir(root).filePath(unfinishedRestoreName);
  const std::vector<QString> earlier = unfinishedRestoreObjects(root);
  if (!adding.empty()) {
    std::string lines;
    for (const QString& path : earlier) lines += path.toStdString() + '\n';
    for (const auto* entry : adding) lines += entry->path.section(u'/', 1, 2).toStdString() + '\n';
    writeAtomically(record, lines);
  }
  // A merge leaves behind what it finds not whole on the way, as it leaves what the check found.
  FolderBackup::Damage left = damage;
  std::vector<const FolderBackup::Manifest::Entry*> stored;
  {
    const FileDescriptor dir = openBackupFolder(folder);
    for (const FolderBackup::Manifest::Entry* added : adding) {
      if (between) between();
      const FolderBackup::Manifest::Entry& entry = *added;
      const auto kind = *library::ObjectStore::kindFromRawText(entry.path.section(u'/', 1, 1).toStdString());
      const FileDescriptor in = openBeneath(dir.get(), entry.path);
      struct stat info {};
      std::optional<Problem> bad;
      if (!in) {
        const int error = errno;
        throwIfDriveGone(folder, dir.get(), error);
        bad = Problem(error == ENOENT ? Problem::Kind::missing : Problem::Kind::damaged, entry.path);
      } else if (::fstat(in.get(), &info) != 0) {
        throwIfDriveGone(folder, dir.get(), errno);
        bad = Problem(Problem::Kind::damaged, entry.path);
      } else if (info.st_size != entry.size) {
        bad = Problem(Problem::Kind::damaged, entry.path);
      }
      if (!bad) {
        // A large original from a slow disk takes seconds: a stop is heard between its pieces.
        // A copy that isn't what the manifest names is not stored.
        try {
          objects_.putFile(in.get(), kind, between, entry.sha256.toStdString());
          stored.push_back(added);
          continue;
        } catch (const library::ObjectStore::Problem& problem) {
          // A copy cut short by a drive that went is no damage of the backup's, nor the library
          // disk's: a read that failed as a drive gone fails so, even where the next one works.
          if ((problem.reading && backupDriveGone(folder, dir.get(), problem.errnoValue)) ||
              driveWentDuring(folder, dir.get(), in.get()))
            throw Problem(Problem::Kind::driveGone, folder);
          if (problem.kind != library::ObjectStore::Problem::Kind::damaged) throw;
          bad = Problem(Problem::Kind::damaged, entry.path);
        }
      }
      if (how == How::replace) throw *bad;
      (bad->kind() == Problem::Kind::missing ? left.missing : left.changed).push_back(entry.path);
    }
  }
  if (between) between();
  if (how == How::replace) revisions_.take(QString(CatalogRevisions::beforeReplacing), revisions_.clock().now());
  Backup backup = Backup::read(copy.connection());
  backup.created = manifest.created;
  backup.catalogSha256 = manifest.catalog.sha256;
  backup.host = manifest.host;
  for (const QString& path : pathsOf(left))
    if (path.section(u'/', 1, 1) == QLatin1StringView("originals")) backup.originalsLost.insert(path.section(u'/', 2, 2));
  Applied applied;
  {
    // A book here whole needs nothing from the backup: only what the library lacks is named.
    NotBackFound notBack = notBackFrom(copy.connection(), left, lostButHere(objects_, manifest, damagedOriginals(database_), left));
    std::erase_if(notBack.books, [](const NotBack& book) { return book.here; });
    applied.notBack = std::move(notBack.books);
    applied.otherFilesNotBack = notBack.others;
  }
  copy = {};
  const QDateTime at = clock_->now();
  database_.writer->write([&](DatabaseConnection& live) {
    // Named before the write: a book here whose original came back is no book brought back.
    std::vector<QString> mended;
    for (const FolderBackup::Manifest::Entry* entry : stored)
      if (isOriginal(*entry))
        if (const auto title = titleHere(live, entry->sha256)) mended.push_back(*title);
    applied.books = write(live, how, backup, at, &applied.withoutFile);
    applied.filesBack = std::move(mended);
    // Each original stored was read whole as it was stored, its row here or just brought: what
    // found it damaged or gone, here or in the backup's library, no longer holds, and its row
    // tells when it was last read whole.
    for (const FolderBackup::Manifest::Entry* entry : stored)
      if (isOriginal(*entry)) library::recordOriginalFound(live, entry->sha256, at);
  });
  std::sort(applied.withoutFile.begin(), applied.withoutFile.end());
  if (!adding.empty() && earlier.empty()) QFile::remove(record);
  return applied;
}

qint64 RestoreService::write(DatabaseConnection& live, How how, const Backup& backup, const QDateTime& at,
                             std::vector<QString>* withoutFile) const {
  // Nothing here yet that is this library's own: it goes on as the library the backup was made of,
  // whose backups up to this one are its past. Its own id stays: what that library makes later,
  // on another computer set up from the same backup say, is another library's.
  const bool continues = !restoreFindsHistory(live) && !backup.library.id.isEmpty() &&
                         backup.library.id != QLatin1StringView("unknown") && backup.created.isValid() &&
                         backup.library.id != FolderBackup::libraryID(live);
  // A book whose source the library held is no book brought back, even when a replace wrote it anew.
  qint64 known = 0;
  if (how == How::replace) {
    const std::set<QString> held = textSet(
        live, "SELECT s.source_sha256 FROM book_source s JOIN book b ON b.id = s.book_id WHERE b.removed_at IS NULL");
    std::map<QString, std::vector<QString>> sourcesOf;
    for (const BookSourceRecord& s : backup.sources) sourcesOf[s.bookId].push_back(s.sourceSha256);
    for (const BookRecord& book : backup.books) {
      const auto& shas = sourcesOf[book.id];
      if (std::any_of(shas.begin(), shas.end(), [&](const QString& sha) { return held.contains(sha); })) ++known;
    }
  }
  if (how == How::replace) {
    live.execute("UPDATE monitored_folder SET enabled = 0, generation = generation + 1, last_error = ?",
                 QString(pauseText));
    live.executeScript("DELETE FROM monitored_candidate");
    live.executeScript("UPDATE monitored_file SET book_id = NULL, accepted_sha256 = NULL, observed_sha256 = NULL");
    live.executeScript("PRAGMA defer_foreign_keys = ON");
    for (const char* table : {"collection_member", "collection", "note_revision", "saved_item", "source_transition",
                              "book_place", "book_source"})
      if (live.tableExists(table)) live.executeScript("DELETE FROM " + quotedIdentifier(table));
    live.executeScript("DELETE FROM book");
  }
  const qint64 added = mergeRows(backup, live, at, withoutFile);
  if (continues) LibraryIdentity::recordRestoredFrom(live, backup.library, backup.created, backup.catalogSha256, backup.host);
  LibraryOpRecord op;
  op.opId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  op.kind = QStringLiteral("restore");
  op.summary = how == How::replace ? QStringLiteral("Replaced the library from a backup")
                                   : QStringLiteral("Merged ") +
                                         library::countText(added, QStringLiteral("book"), QStringLiteral("books")) +
                                         QStringLiteral(" from a backup");
  op.at = at;
  live.insert(op);
  return std::max<qint64>(added - known, 0);
}

}  // namespace vesk::backup
