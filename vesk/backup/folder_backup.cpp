#include "vesk/backup/folder_backup.h"

#include "vesk/backup/backups_let_go.h"
#include "vesk/backup/books_lacking.h"
#include "vesk/backup/drive_gone.h"

#include "base/hex.h"
#include "base/sha256.h"
#include "vesk/backup/backup_files.h"
#include "vesk/backup/catalog_copy.h"
#include "vesk/backup/no_room.h"
#include "vesk/backup/stamp_formatter.h"
#include "vesk/database/database_error.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/durable_file.h"
#include "vesk/library/file_look.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTimeZone>
#include <QUuid>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vesk::backup {

namespace {

using Json = nlohmann::json;
using Entry = FolderBackup::Manifest::Entry;
using Kind = library::ObjectStore::Kind;

// Far above any real manifest (about 200 bytes an object), far below memory.
constexpr std::int64_t manifestLimit = 64 << 20;
constexpr std::int64_t completeLimit = 4096;

QByteArray encodedName(const QString& path) { return QFile::encodeName(path); }

Json entryJson(const Entry& entry) {
  return {{"path", entry.path.toStdString()}, {"sha256", entry.sha256.toStdString()}, {"size", entry.size}};
}

std::optional<Entry> entryFrom(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  const auto path = json.find("path");
  const auto sha = json.find("sha256");
  const auto size = json.find("size");
  if (path == json.end() || !path->is_string() || sha == json.end() || !sha->is_string() || size == json.end() ||
      !size->is_number_integer())
    return std::nullopt;
  return Entry{QString::fromStdString(path->get<std::string>()), QString::fromStdString(sha->get<std::string>()),
               size->get<qint64>()};
}

FileDescriptor openFolder(const QString& path, bool followLink) {
  return FileDescriptor(
      ::open(encodedName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
}

struct Listed {
  FolderBackup::Snapshot snapshot;
  QString libraryID;
  QString catalogSha256;
  QString host;
};

// `between` is called before each backup's manifest is read: on a slow drive a folder of many
// backups takes long to list, and what it throws ends the listing there.
std::vector<Listed> listDestination(const QString& destination, const FolderBackup::Between& between = {}) {
  std::vector<Listed> list;
  const QDir dir(destination);
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted)) {
    if (!name.startsWith(FolderBackup::folderPrefix)) continue;
    if (between) between();
    // A link is never listed, so pruning never deletes through one.
    const FileDescriptor folder = openFolder(dir.filePath(name), false);
    if (!folder) continue;
    const std::optional<QByteArray> bytes = readSmallFile(folder.get(), FolderBackup::manifestName, manifestLimit);
    if (!bytes) continue;
    const std::optional<FolderBackup::Manifest> manifest =
        FolderBackup::Manifest::decode(std::span(bytes->constData(), std::size_t(bytes->size())));
    if (!manifest) continue;
    struct stat info {};
    const bool complete =
        ::fstatat(folder.get(), "COMPLETE.json", &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    qint64 total = manifest->catalog.size;
    for (const Entry& entry : manifest->objects) total += entry.size;
    list.push_back({{dir.filePath(name), manifest->created, manifest->scope, complete, total}, manifest->libraryID,
                    manifest->catalog.sha256, manifest->host});
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const Listed& a, const Listed& b) { return a.snapshot.created > b.snapshot.created; });
  return list;
}

bool heldByItsWriter(const Listed& listed) {
  const FileDescriptor folder = openFolder(listed.snapshot.url, false);
  return folder && heldByAWriter(folder.get(), FolderBackup::startedName);
}

// The library whose backup an unfinished folder is: its marker says, or else its manifest, or
// else its catalog copy when that can be read. None when none tells.
std::optional<QString> ownerOfUnfinished(const QString& folder, int fd) {
  if (const auto marker = readSmallFile(fd, FolderBackup::startedName, completeLimit)) {
    const Json json = Json::parse(marker->begin(), marker->end(), nullptr, false);
    const auto id = json.is_object() ? json.find("libraryID") : json.end();
    if (id != json.end() && id->is_string()) return QString::fromStdString(id->get<std::string>());
    return std::nullopt;
  }
  if (const auto bytes = readSmallFile(fd, FolderBackup::manifestName, manifestLimit)) {
    const auto manifest = FolderBackup::Manifest::decode(std::span(bytes->constData(), std::size_t(bytes->size())));
    return manifest ? std::optional(manifest->libraryID) : std::nullopt;
  }
  struct stat info {};
  if (::fstatat(fd, encodedName(FolderBackup::catalogName).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode))
    return std::nullopt;
  try {
    DatabaseConnection copy(QDir(folder).filePath(FolderBackup::catalogName), DatabaseConnection::Access::readOnly, 0);
    return FolderBackup::libraryID(copy);
  } catch (...) {
    return std::nullopt;  // cut short while it was copied
  }
}

struct Stopped {
  QString folder;
  bool listed;  // it got as far as its manifest
};

// The library `id`'s backup folders that stopped before they were complete. A running writer
// holds its folder's STARTED.json locked until it ends, so a folder held so is never one.
std::vector<Stopped> stoppedBackups(const QString& destination, const QString& id) {
  std::vector<Stopped> found;
  // Whose a folder is can't be told without an id.
  if (id == QLatin1StringView("unknown")) return found;
  const QDir dir(destination);
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted)) {
    if (!name.startsWith(FolderBackup::folderPrefix)) continue;
    const FileDescriptor folder = openFolder(dir.filePath(name), false);
    if (!folder) continue;
    struct stat info {};
    if (::fstatat(folder.get(), encodedName(FolderBackup::completeName).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT)
      continue;
    if (ownerOfUnfinished(dir.filePath(name), folder.get()) != id) continue;
    if (heldByAWriter(folder.get(), FolderBackup::startedName)) continue;
    const bool listed =
        ::fstatat(folder.get(), encodedName(FolderBackup::manifestName).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    found.push_back({dir.filePath(name), listed});
  }
  return found;
}

// Copies an object from the store into a new file, returning errno or 0. The kernel
// moves the bytes where it can; a plain read and write where it can't. Either way in pieces,
// `between` called before each.
int copyBytes(const QString& from, const QString& to, const FolderBackup::Between& between) {
  if (const int fault = library::writeFault(std::filesystem::path(encodedName(to).toStdString()))) return fault;
  const FileDescriptor in(::open(encodedName(from).constData(), O_RDONLY | O_CLOEXEC));
  if (!in) return errno;
  const FileDescriptor out(::open(encodedName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444));
  if (!out) return errno;
  for (;;) {
    if (between) between();
    const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 20, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    break;
  }
  static thread_local std::vector<char> buffer(1 << 20);
  for (;;) {
    if (between) between();
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer.data() + done, std::size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w < 0 ? errno : EIO;
      done += w;
    }
  }
}

std::optional<QString> hashFileAt(const QString& path, const FolderBackup::Between& between) {
  const FileDescriptor fd(::open(encodedName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return std::nullopt;
  std::optional<std::string> hex = hashDescriptor(fd.get(), between);
  if (!hex) return std::nullopt;
  return QString::fromStdString(*hex);
}

// Removes a stopped backup's folder keeping what says whose it is to the last, so that a removal
// cut short leaves a folder the next one still knows for this library's. `between` is called
// before each file: a backup of a large library is thousands of them, and what it throws (a
// quit) ends the removal there.
void removeStopped(const QString& folder, const FolderBackup::Between& between = {}) {
  QDir dir(folder);
  const QStringList telling = {QString(FolderBackup::catalogName), QString(FolderBackup::manifestName),
                               QString(FolderBackup::startedName)};
  for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    if (telling.contains(name)) continue;
    const QFileInfo entry(dir.filePath(name));
    if (entry.isDir() && !entry.isSymLink()) {
      QDirIterator files(entry.filePath(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
      while (files.hasNext()) {
        const QString file = files.next();
        if (between) between();
        QFile::remove(file);
      }
      QDir(entry.filePath()).removeRecursively();  // the folders, emptied
    } else {
      if (between) between();
      dir.remove(name);
    }
  }
  for (const QString& name : telling) dir.remove(name);
  QDir().rmdir(folder);
}

// How a failure names an object: by its book (or reader) rather than by its fingerprint, which
// tells the person nothing. The fingerprint when the catalog names none.
QString shownName(const AppDatabase& database, Kind kind, const QString& sha) {
  try {
    return database.writer->read([&](DatabaseConnection& c) -> QString {
      const auto quoted = [](const QString& name) { return u'“' + name + u'”'; };
      switch (kind) {
        case Kind::originals:
          if (const auto title = c.fetchValue<QString>(
                  "SELECT b.title FROM book_source s JOIN book b ON b.id = s.book_id WHERE s.source_sha256 = ?", sha))
            return quoted(*title);
          break;
        case Kind::packs:
          if (const auto title = c.fetchValue<QString>(
                  "SELECT b.title FROM edition e JOIN book_source s ON s.source_sha256 = e.source_sha256 "
                  "JOIN book b ON b.id = s.book_id WHERE e.pack_sha256 = ?",
                  sha))
            return QStringLiteral("the reader copy of ") + quoted(*title);
          break;
        case Kind::firmware:
          if (const auto reader = c.fetchValue<QString>(
                  "SELECT r.name FROM firmware_backup f JOIN reader r ON r.id = f.reader_id WHERE f.sha256 = ?", sha))
            return QStringLiteral("the flash backup of ") + quoted(*reader);
          break;
      }
      return quoted(sha);
    });
  } catch (...) {
    return u'“' + sha + u'”';
  }
}

// What a file of `bytes` takes on a drive that allocates in `unit`s: whole units of it (128 KiB
// on most exFAT drives, up to 32 MiB), however little of the last one it fills.
qint64 onDisk(qint64 bytes, qint64 unit) { return (bytes + unit - 1) / unit * unit; }

// What a folder of `entries` takes: one unit at least, its entries about 256 bytes each (a name
// of 64 letters, as exFAT stores one, takes 224).
qint64 folderOnDisk(qint64 entries, qint64 unit) { return std::max(onDisk(entries * 256, unit), unit); }

// The objects a backup of `scope` holds, as the catalog `c` names them. Every original, whether
// or not the catalog last found it missing: what the store holds decides, so a file back in the
// store is backed up before a check clears its mark.
std::vector<std::pair<Kind, QString>> wantedObjects(DatabaseConnection& c, FolderBackup::Scope scope) {
  std::vector<std::pair<Kind, QString>> wanted;
  for (const QString& sha : c.fetchValues<QString>("SELECT sha256 FROM original")) wanted.emplace_back(Kind::originals, sha);
  if (scope == FolderBackup::Scope::complete) {
    for (const QString& sha : c.fetchValues<QString>("SELECT DISTINCT pack_sha256 FROM edition"))
      wanted.emplace_back(Kind::packs, sha);
    for (const QString& sha : c.fetchValues<QString>("SELECT sha256 FROM firmware_backup"))
      wanted.emplace_back(Kind::firmware, sha);
  }
  return wanted;
}

struct Planned {
  Kind kind;
  QString sha;
  qint64 size;
};

struct BackupPlan {
  std::vector<Planned> planned;  // what the store holds, to be written
  std::vector<QString> toCarry;  // originals the catalog lists that the store lacks
  std::vector<QString> leftOut;  // "<kind>/<sha256>" of what the store lacks
  qint64 total = 0;              // the planned objects' bytes
};

BackupPlan planBackup(const library::ObjectStore& store, const std::vector<std::pair<Kind, QString>>& wanted) {
  BackupPlan plan;
  std::set<std::pair<Kind, QString>> seen;
  for (const auto& [kind, sha] : wanted) {
    if (!seen.insert({kind, sha}).second) continue;  // two firmware rows of one image: one file
    const QString rel = QString::fromLatin1(library::ObjectStore::rawText(kind)) + u'/' + sha;
    if (!store.contains(kind, sha.toStdString())) {
      plan.leftOut.push_back(rel);
      if (kind == Kind::originals) plan.toCarry.push_back(sha);
      continue;
    }
    const qint64 size = store.size(kind, sha.toStdString()).value_or(0);
    plan.planned.push_back({kind, sha, size});
    plan.total += size;
  }
  return plan;
}

struct RoomNeeded {
  qint64 needed = 0;  // on this drive
  qint64 linked = 0;  // on one that links
};

// The room the rest of a backup of `planned` takes, in whole units of its drive: the objects the
// previous backup doesn't hold (those are linked, where the drive links), each carried original
// where it can't, the folders they go in, the manifest and the marker.
RoomNeeded roomFor(const std::vector<Planned>& planned, const std::vector<QString>& toCarry,
                   const std::optional<QString>& previous, const std::vector<QString>& carrySources, bool links,
                   qint64 unit) {
  std::map<Kind, qint64> inFolder;
  for (const Planned& object : planned) ++inFolder[object.kind];
  if (!toCarry.empty()) inFolder[Kind::originals] += qint64(toCarry.size());
  qint64 small = onDisk(qint64(planned.size()) * 256, unit) + onDisk(1, unit);
  if (!inFolder.empty()) small += folderOnDisk(qint64(inFolder.size()), unit);  // "objects"
  for (const auto& [kind, count] : inFolder) small += folderOnDisk(count, unit);
  RoomNeeded room{small, small};
  const QString originalsText = QString::fromLatin1(library::ObjectStore::rawText(Kind::originals));
  if (!links) {
    // Each carried original is a copy too: at the size of the copy it would be taken from.
    for (const QString& sha : toCarry) {
      const QString rel = QStringLiteral("objects/") + originalsText + u'/' + sha;
      for (const QString& source : carrySources) {
        struct stat info {};
        if (::lstat(encodedName(QDir(source).filePath(rel)).constData(), &info) == 0 && S_ISREG(info.st_mode)) {
          room.needed += onDisk(info.st_size, unit);
          break;
        }
      }
    }
  }
  for (const Planned& object : planned) {
    bool held = false;
    if (previous) {
      const QString rel = QStringLiteral("objects/") + QString::fromLatin1(library::ObjectStore::rawText(object.kind)) +
                          u'/' + object.sha;
      struct stat info {};
      held = ::lstat(encodedName(QDir(*previous).filePath(rel)).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
             info.st_size == object.size;
    }
    if (!held) room.linked += onDisk(object.size, unit);
    if (!held || !links) room.needed += onDisk(object.size, unit);
  }
  return room;
}

// What removing backup folders frees on their disk, in whole units of it: a file's once every
// name it has is among the removed, so a file linked into a backup that stays frees nothing; and
// every folder's.
class Freeing {
 public:
  explicit Freeing(qint64 unit) : unit_(unit) {}

  // Counts `folder` as removed; what all counted so far free.
  qint64 add(const QString& folder, const FolderBackup::Between& between) {
    count(folder);
    for (QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
      if (between) between();
      count(it.next());
    }
    return freed_;
  }

 private:
  void count(const QString& path) {
    struct stat info {};
    if (::lstat(encodedName(path).constData(), &info) != 0) return;
    // What the drive says it holds, or whole units where it says less (or counts in smaller ones).
    const qint64 held = qint64(info.st_blocks) * 512;
    if (S_ISDIR(info.st_mode)) {
      freed_ += std::max(held, onDisk(std::max<qint64>(info.st_size, 1), unit_));
      return;
    }
    if (!S_ISREG(info.st_mode)) return;
    File& file = files_[{info.st_dev, info.st_ino}];
    file.links = info.st_nlink;
    if (++file.seen == file.links) freed_ += std::max(held, onDisk(info.st_size, unit_));
  }

  struct File {
    nlink_t links = 1;
    nlink_t seen = 0;
  };
  qint64 unit_;
  std::map<std::pair<dev_t, ino_t>, File> files_;
  qint64 freed_ = 0;
};

// This library's backups there that it may let go, and those held for a book it lacks.
using KeptForBooks = std::vector<std::pair<QString, std::vector<QString>>>;
using OursOf = std::function<std::vector<Listed>(const std::vector<Listed>&, KeptForBooks*)>;

// Another library's backups in `destination`, and those of this library's past it may not let go,
// take room this library never frees: where letting them go as well as what `freeing` counted
// (`freed`) would make the room `room` lacks, they are named in it, newest first, library by
// library, and any of them that holds a book this library lacks is named with that book.
void nameOthersHoldingRoom(BackupRoom& room, const QString& destination, const LibraryIdentity& id, Freeing& freeing,
                           qint64 freed, const FolderBackup::Between& between, const OursOf& oursOf) {
  if (room.more <= 0) return;
  const std::vector<Listed> all = listDestination(destination);
  KeptForBooks forBooks;
  const std::vector<Listed> ours = oursOf(all, &forBooks);
  std::vector<QString> others;
  std::vector<BackupRoom::OtherLibrary> libraries;
  qint64 total = freed;
  for (const Listed& listed : all) {
    if (std::any_of(ours.begin(), ours.end(), [&](const Listed& l) { return l.snapshot.url == listed.snapshot.url; }))
      continue;
    const qint64 before = total;
    total = freeing.add(listed.snapshot.url, between);
    others.push_back(QFileInfo(listed.snapshot.url).fileName());
    auto of = std::find_if(libraries.begin(), libraries.end(),
                           [&](const BackupRoom::OtherLibrary& l) { return l.libraryID == listed.libraryID; });
    if (of == libraries.end()) {
      const LibraryIdentity::Past* past = id.pastOf(listed.libraryID);
      of = libraries.insert(libraries.end(), {listed.libraryID, past && !past->host.isEmpty() ? past->host : listed.host,
                                              listed.snapshot.created, 0, past != nullptr,
                                              past && past->answer == LibraryIdentity::Answer::none});
    }
    ++of->count;
    of->bytes += total - before;
    of->folders.push_back(others.back());
    if (of->host.isEmpty()) of->host = listed.host;
  }
  if (others.empty() || total - freed < room.more) return;
  room.others = total - freed;
  room.otherBackups = std::move(others);
  room.otherLibraries = std::move(libraries);
  for (auto& [folder, titles] : forBooks) room.holdingBooks.emplace_back(QFileInfo(folder).fileName(), std::move(titles));
}

// Removes a backup's folder, its COMPLETE.json first: one cut short is then an unfinished backup
// the next one removes, never one that claims to be whole.
void removeBackup(const QString& folder, const FolderBackup::Between& between) {
  QFile::remove(QDir(folder).filePath(FolderBackup::completeName));
  removeStopped(folder, between);
}

}  // namespace

QString FolderBackup::scopeText(Scope scope) {
  return scope == Scope::complete ? QStringLiteral("complete") : QStringLiteral("originals");
}

std::optional<FolderBackup::Scope> FolderBackup::scopeFromText(const QString& text) {
  if (text == QLatin1StringView("complete")) return Scope::complete;
  if (text == QLatin1StringView("originals")) return Scope::originals;
  return std::nullopt;
}

std::string FolderBackup::Manifest::encode() const {
  Json objectList = Json::array();
  for (const Entry& entry : objects) objectList.push_back(entryJson(entry));
  const Json json = {{"catalog", entryJson(catalog)},
                     {"created", internetDateText(created).toStdString()},
                     {"format", format.toStdString()},
                     {"libraryID", libraryID.toStdString()},
                     {"objects", objectList},
                     {"scope", scopeText(scope).toStdString()},
                     {"version", version}};
  Json out = json;
  if (!host.isEmpty()) out["host"] = host.toStdString();
  return out.dump(2);
}

bool FolderBackup::Manifest::holdsOnlyBackupPaths() const {
  if (catalog.path != catalogName || !isLowerHex(catalog.sha256.toStdString(), 64) || catalog.size < 0) return false;
  std::set<QString> seen;
  for (const Entry& entry : objects) {
    const QStringList parts = entry.path.split(u'/');
    if (parts.size() != 3 || parts[0] != QLatin1StringView("objects") ||
        !library::ObjectStore::kindFromRawText(parts[1].toStdString()) || parts[2] != entry.sha256 ||
        !isLowerHex(entry.sha256.toStdString(), 64) || entry.size < 0 || !seen.insert(entry.path).second)
      return false;
  }
  return true;
}

std::optional<FolderBackup::Manifest> FolderBackup::Manifest::decode(std::span<const char> bytes) {
  const Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto text = [&](const char* key) -> std::optional<QString> {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
  };
  Manifest manifest;
  const std::optional<QString> format = text("format"), libraryID = text("libraryID"), created = text("created"),
                               scope = text("scope");
  const auto version = json.find("version");
  const auto catalog = json.find("catalog");
  const auto objects = json.find("objects");
  if (!format || !libraryID || !created || !scope || version == json.end() || !version->is_number_integer() ||
      catalog == json.end() || objects == json.end() || !objects->is_array())
    return std::nullopt;
  const std::optional<QDateTime> date = parseInternetDate(*created);
  const std::optional<Scope> scopeValue = scopeFromText(*scope);
  const std::optional<Entry> catalogEntry = entryFrom(*catalog);
  if (!date || !scopeValue || !catalogEntry) return std::nullopt;
  manifest.format = *format;
  manifest.version = version->get<qint64>();
  manifest.libraryID = *libraryID;
  manifest.host = text("host").value_or(QString());
  manifest.created = *date;
  manifest.scope = *scopeValue;
  manifest.catalog = *catalogEntry;
  for (const Json& item : *objects) {
    std::optional<Entry> entry = entryFrom(item);
    if (!entry) return std::nullopt;
    manifest.objects.push_back(std::move(*entry));
  }
  return manifest;
}

FolderBackup::Problem::Problem(Kind kind, QString path)
    : kind_(kind), path_(std::move(path)), what_(text().toStdString()) {}

QString FolderBackup::Problem::text() const {
  switch (kind_) {
    case Kind::damaged: return QStringLiteral("A file in this backup doesn’t match its fingerprint: %1.").arg(path_);
    case Kind::missing: return QStringLiteral("A file in this backup is missing: %1.").arg(path_);
    case Kind::notABackup: return QStringLiteral("This folder isn’t a vesk backup.");
    case Kind::unfinished: return QStringLiteral("This backup didn’t finish: it has no COMPLETE.json.");
    case Kind::newer: return QStringLiteral("This backup was made by a newer vesk. Update vesk to restore it.");
    case Kind::folderGone:
      return QStringLiteral("The backup folder “%1” can’t be found. Connect its drive, or choose another folder.").arg(path_);
    case Kind::driveGone:
      return QStringLiteral("The drive holding “%1” went away while the backup was read: connect it, then try again.")
          .arg(backupsFolderName(path_));
  }
  return {};
}

FolderBackup::FolderBackup(AppDatabase database, library::ObjectStore objects, Clock& clock)
    : database_(std::move(database)), objects_(std::move(objects)), clock_(&clock), host_(QSysInfo::machineHostName()) {}

template <class Listing>
std::vector<Listing> FolderBackup::mayLetGoOf(const std::vector<Listing>& all, const LibraryIdentity& id,
                                              std::vector<std::pair<QString, std::vector<QString>>>* keptForBooks) const {
  std::vector<Listing> mine;
  std::optional<std::set<QString>> sources;  // this library's, read once where needed
  for (const Listing& l : all) {
    const bool may = id.mayLetGo(l.libraryID);
    if (!may && !keptForBooks) continue;
    // Made after the one restored, it may hold what that computer did since: a book this library
    // lacks keeps it, and is named wherever its removal by hand is spoken of.
    if (id.isNewerThanPast(l.libraryID, l.snapshot.created, l.catalogSha256)) {
      if (!sources) {
        try {
          sources = database_.writer->read([](DatabaseConnection& c) { return bookSourcesOf(c); });
        } catch (const DatabaseError&) {
          return {};  // without the catalog, nothing that might hold a book goes
        }
      }
      const std::optional<std::vector<QString>> lacking = booksLackingIn(l.snapshot.url, *sources);
      if (!lacking || !lacking->empty()) {
        if (keptForBooks && lacking) keptForBooks->emplace_back(l.snapshot.url, *lacking);
        continue;
      }
    }
    if (may) mine.push_back(l);
  }
  return mine;
}

std::optional<FolderBackup::PlaceQuestion> FolderBackup::placeQuestion(const QString& destination,
                                                                      const Between& between) const {
  try {
    const LibraryIdentity id = database_.writer->read([](DatabaseConnection& c) { return LibraryIdentity::read(c); });
    std::optional<std::set<QString>> sources;
    for (const LibraryIdentity::Past& past : id.past) {
      if (past.answer != LibraryIdentity::Answer::none) continue;
      PlaceQuestion question{past.libraryID, past.host, 0, {}, {}};
      std::set<QString> lacking;
      for (const Listed& l : listDestination(destination, between)) {
        if (l.libraryID != past.libraryID) continue;
        if (question.count++ == 0) question.newest = l.snapshot.created;
        if (question.host.isEmpty()) question.host = l.host;
        if (!id.isNewerThanPast(l.libraryID, l.snapshot.created, l.catalogSha256)) continue;
        if (!sources) sources = database_.writer->read([](DatabaseConnection& c) { return bookSourcesOf(c); });
        for (const QString& title : booksLackingIn(l.snapshot.url, *sources).value_or(std::vector<QString>{}))
          lacking.insert(title);
      }
      if (question.count == 0) continue;
      question.lacking.assign(lacking.begin(), lacking.end());
      return question;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void FolderBackup::letGo(const QString& destination, const QString& folder, const LibraryIdentity& id,
                         const Between& between) const {
  const std::optional<Manifest> of = manifest(folder);
  removeBackup(folder, between);
  if (of && of->libraryID != id.id) BackupsLetGo::note(destination, {of->libraryID, of->created, id.id, host_});
}

QString FolderBackup::libraryID(DatabaseConnection& connection) {
  if (!connection.tableExists("library_meta")) return QStringLiteral("unknown");
  return connection.fetchValue<QString>("SELECT value FROM library_meta WHERE key = 'library_id'")
      .value_or(QStringLiteral("unknown"));
}

QString FolderBackup::sha256(const QString& path) {
  const FileDescriptor fd(::open(encodedName(path).constData(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw Failure::fromErrno(QStringLiteral("Couldn’t read"), path, errno);
  const std::optional<std::string> hex = hashDescriptor(fd.get());
  if (!hex) throw Failure::fromErrno(QStringLiteral("Couldn’t read"), path, errno);
  return QString::fromStdString(*hex);
}

qint64 FolderBackup::fileSize(const QString& path) { return backup::fileSize(path); }

// This library's backups that were stopped (the computer went off, vesk was killed) take room
// the new one may need, and would otherwise stay until a backup succeeds.
void FolderBackup::tidyStopped(const QString& destination, const LibraryIdentity& ownID, const Between& between) const {
  std::set<QString> listed;
  for (const Stopped& stopped : stoppedBackups(destination, ownID.id)) {
    if (stopped.listed) listed.insert(stopped.folder);
    else removeStopped(stopped.folder, between);
  }
  if (!listed.empty()) {
    // One that got as far as its manifest may hold the last copy of a book (its COMPLETE.json
    // lost on the drive, say): the guard decides, as pruning's does.
    std::vector<QString> doomed, staying;
    for (const Snapshot& snapshot : snapshots(destination, ownID)) {
      if (listed.contains(snapshot.url)) doomed.push_back(snapshot.url);
      else if (snapshot.complete) staying.push_back(snapshot.url);
    }
    try {
      const std::vector<Kept> kept = onlyCopies(doomed, staying, between);
      for (const QString& folder : doomed)
        if (std::none_of(kept.begin(), kept.end(), [&](const Kept& k) { return k.folder == folder; }))
          removeStopped(folder, between);
    } catch (...) {
      // Without the catalog, nothing that might hold a last copy goes.
    }
  }
  // One stopped between its COMPLETE.json and the removal of its marker is whole: only the
  // marker is left over.
  for (const Snapshot& snapshot : snapshots(destination, ownID)) {
    if (!snapshot.complete) continue;
    const FileDescriptor fd = openFolder(snapshot.url, false);
    if (fd && !heldByAWriter(fd.get(), startedName))
      ::unlinkat(fd.get(), encodedName(startedName).constData(), 0);
  }
}

// One attempt at a backup folder, stage by stage. Its folder, made under a fresh name, is taken
// away again unless the attempt is sealed, so that a destination it filled has room for the next.
class FolderBackup::Writing {
 public:
  Writing(const FolderBackup& owner, Scope scope, const QString& destination, const LibraryIdentity& ownID,
          const Progress& progress, const Between& between, std::optional<qint64> keep,
          const std::vector<QString>& carryAlso);

  // The room for all of it, told before the catalog is copied: the copy and its compaction take
  // about twice the catalog while they run, and a disk filled by them would say no more than that
  // it is full. Counted from the live catalog.
  void makeRoomForAll();
  // The catalog copy, trimmed of what belongs to this computer alone.
  void copyCatalog();
  // What the copy lists and the store holds, and where each may be linked or carried from.
  void plan();
  // The catalog changed since it was counted (a book added meanwhile): what the copy lists is
  // counted again, now that the catalog is written.
  void makeRoomForObjects();
  // Each planned object, linked from the previous backup or copied from the store.
  void copyObjects();
  // Each original the library lacks whole, from an earlier backup.
  void carry();
  // The manifest, and COMPLETE.json once everything has reached the disk.
  Made seal();

  // Whether `failure` itself says the drive had no room for a write (ENOSPC, a full catalog copy).
  static bool failedForRoom(const std::exception_ptr& failure);
  // That, or a copy of this attempt the drive refused for room, however its stage worded it.
  bool ranOutOfRoom(const std::exception_ptr& failure) const;
  // What this attempt still lacked when the drive refused: the room the rest needs beside the
  // room left, as the drive tells it now. None when the drive doesn't tell, or where by those
  // figures it wasn't short after all.
  std::optional<BackupRoom> shortfall() const;
  // Throws `failure`, a want of room the backup drive doesn't share, as the Failure that names
  // the place short of room where that can be told.
  [[noreturn]] void failElsewhere(const std::exception_ptr& failure) const;

  // A copy of this attempt was refused by the drive for room.
  bool refusedForRoom = false;

 private:
  // Every copy into the new folder, whichever stage makes it: one the drive refuses for room is
  // known as such, however that stage words its failure, and what each takes is counted.
  int copyFile(const QString& from, const QString& to, const Between& between);
  // Sees that the rest of this backup, taking `room`, fits, letting `ofLibrary`'s older backups
  // go as make says, and notes what the drive then has for it.
  void makeRoom(const RoomNeeded& room, const LibraryIdentity& ofLibrary);
  // The newest complete backup in the destination, and the earlier backups of `ofLibrary` an
  // original may be carried on from.
  void findEarlier(const LibraryIdentity& ofLibrary);

  // Removes the folder unless the backup was sealed.
  struct Unfinished {
    QString folder;
    bool finished = false;
    FileDescriptor held;  // released only once the folder is gone or complete
    ~Unfinished() {
      if (finished) return;
      QDir(folder).removeRecursively();
      // A FUSE drive (exFAT, NTFS) keeps a removed file that is still open under a hidden name
      // until it is closed, which leaves the folder standing: close it, then remove what's left.
      held = FileDescriptor();
      QDir(folder).removeRecursively();
    }
  };

  const FolderBackup& owner;
  const AppDatabase& database_;
  const library::ObjectStore& objects_;
  const Scope scope;
  const QString destination;
  const LibraryIdentity ownID;
  const Progress& progress;
  const Between& between;
  const std::optional<qint64> keep;
  const std::vector<QString>& carryAlso;
  const QDateTime created;
  const QString folder;
  Unfinished unfinished;
  const QDir dir;
  const QString catalogPath;
  const QString originalsText = QString::fromLatin1(library::ObjectStore::rawText(Kind::originals));
  bool links = false;
  qint64 unit = 4096;

  Made made;
  LibraryIdentity id;  // as the catalog copy tells it
  std::vector<std::pair<Kind, QString>> wanted;
  std::vector<Planned> planned;
  std::vector<QString> toCarry;  // originals the catalog lists that the store lacks, or holds damaged
  QHash<QString, qint64> originalSizes;  // as the catalog lists them
  qint64 total = 0;
  std::optional<QString> previous;
  std::vector<QString> carrySources;
  Manifest manifest;
  qint64 done = 0;
  std::set<QString> madeFolders;

  // The room: what the stage under way counted on and had, and what its copies took so far.
  RoomNeeded counted;
  std::optional<qint64> freeAtCount;
  qint64 copied = 0;
  qint64 before = 0;  // what the stages before it left in the folder
  qint64 catalogBytes = 0;  // the live catalog's, as counted first
};

namespace {

// A new backup folder in `destination` under a fresh name: the stamp and six letters of a UUID.
QString newBackupFolder(const QString& destination, const QDateTime& created) {
  const QDir into(destination);
  for (;;) {
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toLower();
    const QString folder = into.filePath(FolderBackup::folderPrefix + stampText(created) + u'-' + tag);
    if (::mkdir(encodedName(folder).constData(), 0755) == 0) return folder;
    if (errno != EEXIST) throw Failure::fromErrno(QStringLiteral("Couldn’t create the folder"), folder, errno);
  }
}

bool isRoomError(int error) { return error == ENOSPC || error == EDQUOT; }

// The whole catalog's copy, trimmed and compacted into the backup's.
constexpr QLatin1StringView untrimmedName{"untrimmed.sqlite"};

}  // namespace

FolderBackup::Made FolderBackup::make(Scope scope, const QString& destination, const Progress& progress,
                                      const Between& between, std::optional<qint64> keep,
                                      const std::vector<QString>& carryAlso) const {
  if (!QFileInfo(destination).isDir()) throw Problem(Problem::Kind::folderGone, destination);
  const LibraryIdentity ownID = database_.writer->read([](DatabaseConnection& c) { return LibraryIdentity::read(c); });
  tidyStopped(destination, ownID, between);
  std::set<QString> letGo;
  for (;;) {
    std::exception_ptr failure;
    std::optional<BackupRoom> shortBy;
    {
      std::optional<Writing> writing;
      try {
        writing.emplace(*this, scope, destination, ownID, progress, between, keep, carryAlso);
        writing->makeRoomForAll();
        writing->copyCatalog();
        writing->plan();
        writing->makeRoomForObjects();
        writing->copyObjects();
        writing->carry();
        return writing->seal();
      } catch (...) {
        failure = std::current_exception();
        const bool forRoom = writing ? writing->ranOutOfRoom(failure) : Writing::failedForRoom(failure);
        if (!forRoom) throw;
        if (writing) {
          shortBy = writing->shortfall();
          // Only the drive's own want of room lets a backup go: a copy it refused, or less room
          // left on it than the rest needs. Room wanting anywhere else is told where it wants.
          if (!shortBy && !writing->refusedForRoom) writing->failElsewhere(failure);
        }
      }
    }
    // The count fell short of what the drive takes (a FUSE drive's own files, its metadata): the
    // next backup that may go goes, and the backup starts again, until it fits or none may go.
    if (keep && letNextGo(destination, ownID, *keep, letGo, between)) continue;
    if (shortBy) {
      Freeing freeing(allocationUnit(destination));
      nameOthersHoldingRoom(*shortBy, destination, ownID, freeing, 0, between,
                            [&](const std::vector<Listed>& all, KeptForBooks* kept) { return mayLetGoOf(all, ownID, kept); });
      throw noRoomForBackup(QDir(destination).dirName(), *shortBy);
    }
    std::rethrow_exception(failure);
  }
}

bool FolderBackup::Writing::failedForRoom(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Failure& refused) {
    return isRoomError(refused.error());
  } catch (const DatabaseError& refused) {
    return refused.kind() == DatabaseError::Kind::sqlite && (refused.code() & 0xff) == SQLITE_FULL;
  } catch (...) {
    return false;
  }
}

bool FolderBackup::Writing::ranOutOfRoom(const std::exception_ptr& failure) const {
  return refusedForRoom || failedForRoom(failure);
}

std::optional<BackupRoom> FolderBackup::Writing::shortfall() const {
  const std::optional<std::int64_t> now = freeRoom(folder);
  if (!now || !freeAtCount) return std::nullopt;
  // Told from what this backup still has to write and the room the drive has left now: room
  // another program took meanwhile is in the room read, never in what the backup takes.
  const qint64 rest = std::max<qint64>(counted.needed - copied, 0);
  const qint64 more = rest - *now;
  if (more <= 0) return std::nullopt;
  // Once this attempt is taken away, the drive has its copies' room back.
  return BackupRoom{more, before + counted.needed, 0, links, !links && *now + copied >= counted.linked};
}

void FolderBackup::Writing::failElsewhere(const std::exception_ptr& failure) const {
  // SQLite doesn't say which of its files it had no room for: the folder short of a copy of the
  // catalog is named, its temporary folder first.
  const auto full = [&](const QString& place) {
    const std::optional<std::int64_t> room = place.isEmpty() ? std::nullopt : freeRoom(place);
    return room && *room < std::max<qint64>(catalogBytes, 1);
  };
  try {
    std::rethrow_exception(failure);
  } catch (const DatabaseError&) {
    if (const QString temporary = sqliteTemporaryFolder(); full(temporary))
      throw Failure(QStringLiteral("the computer’s temporary folder is full (%1); free some space there and Back Up Now")
                        .arg(temporary),
                    ENOSPC);
    if (const QString library = QString::fromStdString(objects_.root().string()); full(library))
      throw Failure(QStringLiteral("the disk that holds your library is full (%1); free some space there and Back Up Now")
                        .arg(library),
                    ENOSPC);
    throw;
  }
}

int FolderBackup::Writing::copyFile(const QString& from, const QString& to, const Between& between) {
  const int error = copyBytes(from, to, between);
  if (error == 0) copied += onDisk(backup::fileSize(to), unit);
  if (isRoomError(error)) refusedForRoom = true;
  return error;
}

FolderBackup::Writing::Writing(const FolderBackup& owner, Scope scope, const QString& destination,
                               const LibraryIdentity& ownID, const Progress& progress, const Between& between,
                               std::optional<qint64> keep, const std::vector<QString>& carryAlso)
    : owner(owner),
      database_(owner.database_),
      objects_(owner.objects_),
      scope(scope),
      destination(destination),
      ownID(ownID),
      progress(progress),
      between(between),
      keep(keep),
      carryAlso(carryAlso),
      created(QDateTime::fromSecsSinceEpoch(owner.clock_->now().toSecsSinceEpoch(), QTimeZone::utc())),
      folder(newBackupFolder(destination, created)),
      unfinished{folder, false, FileDescriptor()},
      dir(folder),
      catalogPath(dir.filePath(catalogName)) {
  // Names the library from the start, so that a backup stopped before its manifest can still be
  // told to be this library's and removed; it goes once the backup is complete. Held locked
  // while this backup runs, so that no other takes it for a stopped one.
  unfinished.held = writeAtomicallyLocked(dir.filePath(startedName), Json{{"libraryID", ownID.id.toStdString()}}.dump());
  // Whether the drive links at all, learnt once: where it can't (exFAT, FAT, many network shares)
  // every object is a copy, and the room this backup needs is counted so.
  links = [&] {
    const QString probe = dir.filePath(startedName) + QStringLiteral(".link");
    if (hardLink(dir.filePath(startedName), probe) != 0) return false;
    QFile::remove(probe);
    return true;
  }();
  unit = allocationUnit(folder);
}

void FolderBackup::Writing::findEarlier(const LibraryIdentity& ofLibrary) {
  previous.reset();  // the newest complete one there, whosever it is: linked from
  for (const Snapshot& snapshot : snapshots(destination)) {
    if (snapshot.complete && snapshot.url != folder) {
      previous = snapshot.url;
      break;
    }
  }
  // The earlier backups an original the library lacks whole may be carried on from, newest
  // first: an unfinished one too (its COMPLETE.json lost), since a carried copy is read against
  // its fingerprint.
  carrySources.clear();
  for (const Snapshot& snapshot : kinSnapshots(destination, ofLibrary))
    if (snapshot.url != folder) carrySources.push_back(snapshot.url);
  // Then backups elsewhere (a backup folder chosen before) that may hold what this one doesn't.
  carrySources.insert(carrySources.end(), carryAlso.begin(), carryAlso.end());
}

void FolderBackup::Writing::makeRoom(const RoomNeeded& room, const LibraryIdentity& ofLibrary) {
  owner.ensureRoom(destination, folder, ofLibrary, keep, room.needed, room.linked, links, between);
  counted = room;
  before = onDisk(backup::fileSize(catalogPath), unit);
  freeAtCount = freeRoom(folder);
  copied = 0;
}

void FolderBackup::Writing::makeRoomForAll() {
  std::vector<std::pair<Kind, QString>> wantedNow;
  database_.writer->read([&](DatabaseConnection& c) {
    catalogBytes = c.fetchValue<qint64>("PRAGMA page_count").value_or(0) *
                   c.fetchValue<qint64>("PRAGMA page_size").value_or(0);
    wantedNow = wantedObjects(c, scope);
  });
  findEarlier(ownID);
  const BackupPlan now = planBackup(objects_, wantedNow);
  RoomNeeded room = roomFor(now.planned, now.toCarry, previous, carrySources, links, unit);
  // The whole copy and the compacted one are both there while the compaction runs; the whole one
  // goes before the objects come.
  const qint64 catalog = onDisk(catalogBytes, unit);
  room.needed = catalog + std::max(catalog, room.needed);
  room.linked = catalog + std::max(catalog, room.linked);
  makeRoom(room, ownID);
}

void FolderBackup::Writing::copyCatalog() {
  // The whole catalog is copied beside the backup's, trimmed, and compacted into the backup's:
  // all of it on the backup drive, so that a full disk on this computer stops no backup.
  const QString whole = dir.filePath(untrimmedName);
  {
    auto copy = backup::copyCatalog(*database_.writer, whole);
    // The trimming's temporary work (a statement's journal) stays in memory, as the compaction's.
    copy->executeScript("PRAGMA temp_store = MEMORY");
    copy->executeScript("BEGIN IMMEDIATE");
    try {
      // What this computer knows of its backup folders is no part of a backup.
      for (const char* table : {"reader_removal", "monitored_candidate", "monitored_file", "monitored_folder",
                                "original_holding", "backup_folder"})
        if (copy->tableExists(table)) copy->executeScript("DELETE FROM " + quotedIdentifier(table));
      copy->executeScript("COMMIT");
    } catch (...) {
      copy->executeScript("ROLLBACK");
      throw;
    }
    compactInto(*copy, catalogPath);
  }
  QFile::remove(whole);
  auto copy = openCatalogFile(catalogPath);
  id = LibraryIdentity::read(*copy);
  wanted = wantedObjects(*copy, scope);
  copy->forEachRow("SELECT sha256, size FROM original",
                   [&](const SqlStatement& row) { originalSizes.insert(row.text(0), row.integer(1)); });
  closeCatalogFile(std::move(copy), catalogPath);
}

void FolderBackup::Writing::plan() {
  // Only what the store holds can be written; the rest is reported, not hidden.
  BackupPlan found = planBackup(objects_, wanted);
  planned = std::move(found.planned);
  toCarry = std::move(found.toCarry);
  made.leftOut = std::move(found.leftOut);
  total = found.total;
  findEarlier(id);
}

void FolderBackup::Writing::makeRoomForObjects() {
  makeRoom(roomFor(planned, toCarry, previous, carrySources, links, unit), id);
}

void FolderBackup::Writing::copyObjects() {
  manifest.libraryID = id.id;
  manifest.host = owner.host_;
  manifest.created = created;
  manifest.scope = scope;
  for (const Planned& object : planned) {
    const QString kindText = QString::fromLatin1(library::ObjectStore::rawText(object.kind));
    const QString rel = QStringLiteral("objects/") + kindText + u'/' + object.sha;
    const QString target = dir.filePath(rel);
    if (madeFolders.insert(kindText).second) makeFolders(dir.filePath(QStringLiteral("objects/") + kindText));
    bool linked = false;
    qint64 size = object.size;
    if (previous && links) {
      // Sizes aren't compared: an object is named by its bytes, so of two sizes one is damaged,
      // and a whole earlier copy is better kept than a damaged one here.
      const QString earlier = QDir(*previous).filePath(rel);
      struct stat info {};
      if (::lstat(encodedName(earlier).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
          hardLink(earlier, target) == 0) {
        // What counts is the file now linked, not the one looked at before.
        linked = hashFileAt(target, between) == object.sha;
        if (!linked) ::unlink(encodedName(target).constData());
        size = info.st_size;  // the whole copy's, whatever the store's file now says
      }
    }
    if (!linked) {
      const QString source = QString::fromStdString(objects_.url(object.kind, object.sha.toStdString()).string());
      const auto failure = [&](const QString& action, int error) {
        return Failure(QStringLiteral("%1 %2 (%3)")
                           .arg(action, shownName(database_, object.kind, object.sha),
                                QString::fromLocal8Bit(std::strerror(error))));
      };
      const std::optional<library::FileLook> before = library::lookAtFile(encodedName(source).constData());
      if (const int error = copyFile(source, target, between); error != 0) {
        ::unlink(encodedName(target).constData());
        throw failure(QStringLiteral("Couldn’t copy"), error);
      }
      const std::optional<QString> written = hashFileAt(target, between);
      if (!written) throw failure(QStringLiteral("Couldn’t read"), errno);
      const bool original = object.kind == Kind::originals;
      const std::optional<library::FileLook> after = library::lookAtFile(encodedName(source).constData());
      library::ReadFinding finding = library::judgeRead(*written == object.sha, before, after,
                                                        original ? originalSizes.value(object.sha, object.size) : object.size);
      // Short and as it is for long already: no copy is coming in.
      if (finding == library::ReadFinding::incomplete && library::stillForLong(*after, created.toMSecsSinceEpoch()))
        finding = library::ReadFinding::changed;
      // A file short or moving as it was copied (one still being copied back into the library)
      // is left out as not yet there, never as damaged: a later read tells what it is.
      if (finding == library::ReadFinding::incomplete || finding == library::ReadFinding::moving) {
        ::unlink(encodedName(target).constData());
        made.incomplete.push_back(kindText + u'/' + object.sha);
        if (original) toCarry.push_back(object.sha);
        done += object.size;
        if (progress) progress(done, total);
        continue;
      }
      if (finding == library::ReadFinding::changed) {
        // The library's own file is damaged: it is left out, as a missing one is, and the
        // rest is backed up. Only a copy that differs from a whole source fails the backup.
        if (hashFileAt(source, between) == object.sha) throw Problem(Problem::Kind::damaged, rel);
        ::unlink(encodedName(target).constData());
        if (before) made.damagedLooks.insert(object.sha, *before);
        made.damaged.push_back(kindText + u'/' + object.sha);
        if (object.kind == Kind::originals) toCarry.push_back(object.sha);
        done += object.size;
        if (progress) progress(done, total);
        continue;
      }
    }
    // Read whole from the library's own file: whatever was found of it before is over.
    if (!linked && object.kind == Kind::originals) made.readWhole.push_back(object.sha);
    manifest.objects.push_back({rel, object.sha, size});
    done += object.size;
    if (progress) progress(done, total);
  }
}

void FolderBackup::Writing::carry() {
  // An original the library lacks whole is carried on from the newest earlier backup of this
  // library that holds it whole, linked or, where the drive can't link, copied, and read against
  // its fingerprint either way: otherwise pruning by count would one day delete the last copy of
  // a book the library lists. One that can't be carried from a source still there fails the
  // backup by its book.
  for (const QString& sha : toCarry) {
    const QString rel = QStringLiteral("objects/") + originalsText + u'/' + sha;
    const QString target = dir.filePath(rel);
    int failed = 0;  // why the last copy that could have served didn't
    bool carried = false;
    for (const QString& source : carrySources) {
      const QString copy = QDir(source).filePath(rel);
      struct stat info {};
      if (::lstat(encodedName(copy).constData(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      if (madeFolders.insert(originalsText).second) makeFolders(dir.filePath(QStringLiteral("objects/") + originalsText));
      int error = links ? hardLink(copy, target) : EPERM;
      if (error != 0) error = copyFile(copy, target, between);
      if (error == 0) {
        const std::optional<QString> read = hashFileAt(target, between);
        struct stat written {};
        if (read == sha && ::lstat(encodedName(target).constData(), &written) == 0) {
          manifest.objects.push_back({rel, sha, qint64(written.st_size)});
          made.carried.push_back(originalsText + u'/' + sha);
          carried = true;
          break;
        }
        if (!read) error = errno ? errno : EIO;
      }
      ::unlink(encodedName(target).constData());
      // A source whose drive went meanwhile (pulled, its daemon gone) is as one never there: the
      // book is left out, and the drive told as gone.
      if (error != 0 && openFolder(source, true)) failed = error;
    }
    if (!carried && failed != 0)
      throw Failure(QStringLiteral("Couldn’t carry %1 on from an earlier backup (%2)")
                        .arg(shownName(database_, Kind::originals, sha), QString::fromLocal8Bit(std::strerror(failed))));
  }
}

FolderBackup::Made FolderBackup::Writing::seal() {
  const QString catalogSha = sha256(catalogPath);
  manifest.catalog = {QString(catalogName), catalogSha, fileSize(catalogPath)};
  const std::string manifestBytes = manifest.encode();
  writeAtomically(dir.filePath(manifestName), manifestBytes);
  if (sha256(catalogPath) != catalogSha) throw Problem(Problem::Kind::damaged, QString(catalogName));

  // Everything written so far reaches the disk before the marker says it's whole.
  {
    const FileDescriptor fd = openFolder(folder, true);
    if (!fd || ::syncfs(fd.get()) != 0) throw Failure::fromErrno(QStringLiteral("Couldn’t save"), folder, errno);
  }
  const Json marker = {{"complete", true}, {"manifestSha256", sha256(dir.filePath(manifestName)).toStdString()}};
  writeAtomically(dir.filePath(completeName), marker.dump());
  unfinished.finished = true;
  QFile::remove(dir.filePath(startedName));  // a finished backup is listed by its manifest
  syncPath(destination);

  qint64 bytes = manifest.catalog.size;
  for (const Entry& entry : manifest.objects) bytes += entry.size;
  made.snapshot = {folder, created, scope, true, bytes};
  return made;
}


std::optional<FolderBackup::Manifest> FolderBackup::manifest(const QString& folder) {
  const FileDescriptor dir = openFolder(folder, true);
  if (!dir) return std::nullopt;
  const std::optional<QByteArray> bytes = readSmallFile(dir.get(), manifestName, manifestLimit);
  if (!bytes) return std::nullopt;
  std::optional<Manifest> manifest = Manifest::decode(std::span(bytes->constData(), std::size_t(bytes->size())));
  if (!manifest || !manifest->holdsOnlyBackupPaths()) return std::nullopt;
  return manifest;
}

namespace {

enum class FileFinding { matches, missing, changed };

// Opens a finished backup's manifest, or says why it isn't one; then tells each listed file's
// finding until `seen` returns false.
FolderBackup::Manifest readBackupFiles(const QString& folder, const FolderBackup::Progress& progress,
                                       const FolderBackup::Between& between,
                                       const std::function<bool(const FolderBackup::Manifest::Entry&, FileFinding)>& seen) {
  using Problem = FolderBackup::Problem;
  using Entry = FolderBackup::Manifest::Entry;
  // A read that fails because the drive went says so, never that the backup isn't one or lost files.
  const auto gone = [&](int dir, int error) {
    if (backupDriveGone(folder, dir, error)) throw Problem(Problem::Kind::driveGone, folder);
  };
  errno = 0;
  const FileDescriptor dir = openFolder(folder, true);
  if (!dir) gone(-1, errno);
  if (!dir) throw Problem(Problem::Kind::notABackup);
  errno = 0;
  const std::optional<QByteArray> bytes = readSmallFile(dir.get(), FolderBackup::manifestName, manifestLimit);
  if (!bytes) gone(dir.get(), errno);
  if (!bytes) throw Problem(Problem::Kind::notABackup);
  const std::optional<FolderBackup::Manifest> manifest =
      FolderBackup::Manifest::decode(std::span(bytes->constData(), std::size_t(bytes->size())));
  if (!manifest || manifest->format != QLatin1StringView("vesk-backup-folder") || !manifest->holdsOnlyBackupPaths())
    throw Problem(Problem::Kind::notABackup);

  errno = 0;
  const std::optional<QByteArray> markerBytes = readSmallFile(dir.get(), FolderBackup::completeName, completeLimit);
  if (!markerBytes) gone(dir.get(), errno == ENOENT ? 0 : errno);
  if (!markerBytes) throw Problem(Problem::Kind::unfinished);
  const Json marker = Json::parse(markerBytes->begin(), markerBytes->end(), nullptr, false);
  if (!marker.is_object()) throw Problem(Problem::Kind::unfinished);
  const auto fingerprint = marker.find("manifestSha256");
  if (fingerprint == marker.end() || !fingerprint->is_string() ||
      fingerprint->get<std::string>() != sha256Hex(std::string_view(bytes->constData(), std::size_t(bytes->size()))))
    throw Problem(Problem::Kind::unfinished);

  std::vector<const Entry*> files{&manifest->catalog};
  for (const Entry& entry : manifest->objects) files.push_back(&entry);
  const qint64 count = qint64(files.size());
  for (qint64 i = 0; i < count; ++i) {
    const Entry& entry = *files[std::size_t(i)];
    FileFinding finding = FileFinding::matches;
    const FileDescriptor file = openBeneath(dir.get(), entry.path);
    struct stat info {};
    if (!file) {
      const int error = errno;
      gone(dir.get(), error);
      finding = error == ENOENT ? FileFinding::missing : FileFinding::changed;
    } else if (::fstat(file.get(), &info) != 0) {
      gone(dir.get(), errno);
      finding = FileFinding::changed;
    } else if (info.st_size != entry.size) {
      finding = FileFinding::changed;
    } else {
      const std::optional<std::string> hex = hashDescriptor(file.get(), between);
      if (!hex) gone(dir.get(), errno);
      if (!hex || QString::fromStdString(*hex) != entry.sha256) finding = FileFinding::changed;
    }
    if (!seen(entry, finding)) break;
    if (progress) progress(i + 1, count);
  }
  return *manifest;
}

}  // namespace

FolderBackup::Manifest FolderBackup::verify(const QString& folder, const Progress& progress, const Between& between) {
  std::optional<Problem> bad;
  Manifest manifest = readBackupFiles(folder, progress, between, [&](const Manifest::Entry& entry, FileFinding finding) {
    if (finding != FileFinding::matches)
      bad = Problem(finding == FileFinding::missing ? Problem::Kind::missing : Problem::Kind::damaged, entry.path);
    return !bad;
  });
  if (bad) throw *bad;
  return manifest;
}

std::pair<FolderBackup::Manifest, FolderBackup::Damage> FolderBackup::inspect(const QString& folder,
                                                                              const Progress& progress,
                                                                              const Between& between) {
  Damage damage;
  Manifest manifest = readBackupFiles(folder, progress, between, [&](const Manifest::Entry& entry, FileFinding finding) {
    if (finding == FileFinding::missing) damage.missing.push_back(entry.path);
    if (finding == FileFinding::changed) damage.changed.push_back(entry.path);
    return true;
  });
  return {std::move(manifest), std::move(damage)};
}

std::vector<FolderBackup::Snapshot> FolderBackup::snapshots(const QString& destination,
                                                            const std::optional<LibraryIdentity>& library,
                                                            const Between& between) {
  std::vector<Snapshot> list;
  try {
    for (Listed& listed : listDestination(destination, between))
      if (!library || library->owns(listed.libraryID, listed.snapshot.created, listed.catalogSha256))
        list.push_back(std::move(listed.snapshot));
  } catch (...) {
    return {};
  }
  return list;
}

std::vector<FolderBackup::Owned> FolderBackup::ownedSnapshots(const QString& destination) {
  std::vector<Owned> list;
  try {
    for (Listed& listed : listDestination(destination))
      list.push_back({std::move(listed.snapshot), listed.libraryID, listed.host, listed.catalogSha256});
  } catch (...) {
    return {};
  }
  return list;
}

std::vector<FolderBackup::Snapshot> FolderBackup::kinSnapshots(const QString& destination,
                                                               const LibraryIdentity& library) {
  std::vector<Snapshot> list;
  try {
    for (Listed& listed : listDestination(destination))
      if (library.cameFrom(listed.libraryID)) list.push_back(std::move(listed.snapshot));
  } catch (...) {
    return {};
  }
  return list;
}

std::vector<FolderBackup::Kept> FolderBackup::prune(const QString& destination, qint64 keep,
                                                    const Between& between) const {
  return pruning(destination, keep, true, between);
}

std::vector<FolderBackup::Kept> FolderBackup::keptBeyond(const QString& destination, qint64 keep,
                                                         const Between& between) const {
  return pruning(destination, keep, false, between);
}

std::vector<FolderBackup::Kept> FolderBackup::pruning(const QString& destination, qint64 keep, bool remove,
                                                      const Between& between) const {
  try {
    const LibraryIdentity id = database_.writer->read([](DatabaseConnection& c) { return LibraryIdentity::read(c); });
    // One that stopped before its manifest will never finish.
    if (remove)
      for (const Stopped& stopped : stoppedBackups(destination, id.id))
        if (!stopped.listed) removeStopped(stopped.folder, between);
    const std::vector<Listed> mine = mayLetGoOf(listDestination(destination), id);
    const auto newest = std::find_if(mine.begin(), mine.end(), [](const Listed& l) { return l.snapshot.complete; });
    if (newest == mine.end()) return {};
    const QDateTime newestCreated = newest->snapshot.created;
    const qint64 kept = std::max<qint64>(keep, 1);
    qint64 complete = 0;
    std::vector<QString> doomed, staying;
    for (const Listed& listed : mine) {
      const bool goes = listed.snapshot.complete ? ++complete > kept
                                                 : listed.snapshot.created < newestCreated && !heldByItsWriter(listed);
      (goes ? doomed : staying).push_back(listed.snapshot.url);
    }
    const std::vector<Kept> guarded = onlyCopies(doomed, staying, between);
    if (remove)
      for (const QString& folder : doomed)
        if (std::none_of(guarded.begin(), guarded.end(), [&](const Kept& k) { return k.folder == folder; }))
          letGo(destination, folder, id, between);
    return guarded;
  } catch (...) {
    // Pruning is housekeeping: a destination that can't be read is left as it is.
    return {};
  }
}

std::vector<FolderBackup::Kept> FolderBackup::onlyCopies(const std::vector<QString>& doomed,
                                                         std::vector<QString> staying, const Between& between) const {
  std::vector<Kept> kept;
  if (doomed.empty()) return kept;
  const std::vector<QString> rows =
      database_.writer->read([](DatabaseConnection& c) { return c.fetchValues<QString>("SELECT sha256 FROM original"); });
  const std::set<QString> listed(rows.begin(), rows.end());
  const QString prefix = QStringLiteral("objects/") + QString::fromLatin1(library::ObjectStore::rawText(Kind::originals)) + u'/';

  // The paths each staying backup's manifest lists, read once.
  std::map<QString, std::set<QString>> lists;
  const auto stayListing = [&](const QString& folder, const QString& rel) {
    auto it = lists.find(folder);
    if (it == lists.end()) {
      std::set<QString> paths;
      if (const std::optional<Manifest> m = manifest(folder))
        for (const Entry& entry : m->objects) paths.insert(entry.path);
      it = lists.emplace(folder, std::move(paths)).first;
    }
    return it->second.contains(rel);
  };
  std::map<QString, bool> wholeHere;  // the library's own file, read once
  const auto libraryHoldsWhole = [&](const QString& sha) {
    auto it = wholeHere.find(sha);
    if (it == wholeHere.end()) {
      const bool whole =
          objects_.contains(Kind::originals, sha.toStdString()) &&
          hashFileAt(QString::fromStdString(objects_.url(Kind::originals, sha.toStdString()).string()), between) == sha;
      it = wholeHere.emplace(sha, whole).first;
    }
    return it->second;
  };

  for (const QString& folder : doomed) {
    const std::optional<Manifest> held = manifest(folder);
    if (!held) continue;
    Kept keeps{folder, {}};
    for (const Entry& entry : held->objects) {
      if (!entry.path.startsWith(prefix) || !listed.contains(entry.sha256)) continue;
      const QString copy = QDir(folder).filePath(entry.path);
      struct stat mine {};
      if (::lstat(encodedName(copy).constData(), &mine) != 0 || !S_ISREG(mine.st_mode)) continue;
      // The same file linked into a backup that stays loses nothing when this one goes: no read.
      const auto sameFile = [&](const QString& other) {
        struct stat info {};
        return stayListing(other, entry.path) &&
               ::lstat(encodedName(QDir(other).filePath(entry.path)).constData(), &info) == 0 &&
               info.st_dev == mine.st_dev && info.st_ino == mine.st_ino;
      };
      if (std::any_of(staying.begin(), staying.end(), sameFile)) continue;
      if (libraryHoldsWhole(entry.sha256)) continue;
      const auto wholeThere = [&](const QString& other) {
        return stayListing(other, entry.path) && hashFileAt(QDir(other).filePath(entry.path), between) == entry.sha256;
      };
      if (std::any_of(staying.begin(), staying.end(), wholeThere)) continue;
      if (hashFileAt(copy, between) == entry.sha256) keeps.originals.push_back(entry.sha256);
    }
    if (keeps.originals.empty()) continue;
    // What it holds now stays: an older one holding the same copy may go.
    staying.push_back(folder);
    kept.push_back(std::move(keeps));
  }
  return kept;
}

std::vector<QString> FolderBackup::mayGo(const QString& destination, const LibraryIdentity& id, qint64 keep,
                                         const Between& between) const {
  // What the prune after this backup would let go anyway (past the count, which this backup
  // joins, and unfinished ones older than the newest complete one), then the oldest. Never the
  // newest complete one, nor one a backup is writing.
  const std::vector<Listed> mine = mayLetGoOf(listDestination(destination), id);
  const auto newest = std::find_if(mine.begin(), mine.end(), [](const Listed& l) { return l.snapshot.complete; });
  if (newest == mine.end()) return {};
  const qint64 kept = std::max<qint64>(keep, 1);
  qint64 complete = 0;
  std::vector<QString> pruned, older, staying;  // newest first
  for (const Listed& listed : mine) {
    if (listed.snapshot.complete) {
      ++complete;
      if (&listed == &*newest) staying.push_back(listed.snapshot.url);
      else (complete >= kept ? pruned : older).push_back(listed.snapshot.url);
    } else if (listed.snapshot.created < newest->snapshot.created && !heldByItsWriter(listed)) {
      pruned.push_back(listed.snapshot.url);
    } else {
      staying.push_back(listed.snapshot.url);
    }
  }
  std::vector<QString> doomed;
  for (const Listed& listed : mine)
    if (std::find(staying.begin(), staying.end(), listed.snapshot.url) == staying.end())
      doomed.push_back(listed.snapshot.url);
  std::vector<Kept> guarded;
  try {
    guarded = onlyCopies(doomed, staying, between);
  } catch (const DatabaseError&) {
    return {};  // without the catalog, nothing that might hold a last copy goes
  }
  std::vector<QString> going;
  for (const std::vector<QString>* group : {&pruned, &older})
    for (auto it = group->rbegin(); it != group->rend(); ++it)
      if (std::none_of(guarded.begin(), guarded.end(), [&](const Kept& k) { return k.folder == *it; }))
        going.push_back(*it);
  return going;
}

bool FolderBackup::letNextGo(const QString& destination, const LibraryIdentity& id, qint64 keep, std::set<QString>& letGo,
                             const Between& between) const {
  for (const QString& backup : mayGo(destination, id, keep, between))
    if (letGo.insert(backup).second) {
      this->letGo(destination, backup, id, between);
      return true;
    }
  return false;
}

void FolderBackup::ensureRoom(const QString& destination, const QString& folder, const LibraryIdentity& id,
                              std::optional<qint64> keep, qint64 needed, qint64 neededLinked, bool links,
                              const Between& between) const {
  const std::optional<std::int64_t> room = freeRoom(folder);
  if (!room || *room >= needed) return;
  const QString name = QDir(destination).dirName();
  Freeing freeing(allocationUnit(folder));
  const auto refusal = [&](qint64 free, qint64 freed) {
    BackupRoom told{needed - free - freed, needed, freed, links, !links && free + freed >= neededLinked};
    nameOthersHoldingRoom(told, destination, id, freeing, freed, between,
                          [&](const std::vector<Listed>& all, KeptForBooks* kept) { return mayLetGoOf(all, id, kept); });
    return noRoomForBackup(name, told);
  };
  if (!keep) throw refusal(*room, 0);
  const std::vector<QString> going = mayGo(destination, id, *keep, between);

  // Nothing goes unless letting go of all that may would make room.
  std::vector<qint64> freedBy;  // by each prefix of `going`
  for (const QString& backup : going) freedBy.push_back(freeing.add(backup, between));
  const qint64 freeable = freedBy.empty() ? 0 : freedBy.back();
  if (*room + freeable < needed) throw refusal(*room, freeable);
  for (std::size_t i = 0; i < going.size(); ++i) {
    letGo(destination, going[i], id, between);
    if (*room + freedBy[i] < needed) continue;
    // The disk has the last word: a file shared in a way a count can't see frees nothing.
    if (const std::optional<std::int64_t> now = freeRoom(folder); !now || *now >= needed) return;
  }
  const std::optional<std::int64_t> now = freeRoom(folder);
  if (!now || *now >= needed) return;
  freeing = Freeing(allocationUnit(folder));
  throw refusal(*now, 0);
}

}  // namespace vesk::backup
