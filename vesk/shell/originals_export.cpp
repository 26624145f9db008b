#include "vesk/shell/originals_export.h"

#include "vesk/backup/backup_files.h"
#include "vesk/backup/drive_gone.h"
#include "vesk/library/display_texts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace vesk::shell {

namespace {

constexpr qint64 exportPiece = 1 << 20;

std::mutex exportDiskMutex;
OriginalsExport::Disk exportDisk;

QString exportErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A copy being written under a hidden name in the chosen folder, locked while its writer runs so
// that a later export can tell it from one a killed export left; removed unless it was placed.
class ExportTarget {
 public:
  ExportTarget(int folder, int error, QString name) : folder_(folder), error_(error), name_(std::move(name)) {}
  ExportTarget(ExportTarget&& o) noexcept
      : folder_(o.folder_), fd_(std::exchange(o.fd_, -1)), error_(o.error_), name_(std::move(o.name_)) {}
  ~ExportTarget() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.isEmpty()) ::unlinkat(folder_, QFile::encodeName(name_).constData(), 0);
  }
  static ExportTarget create(int folder) {
    OriginalsExport::Disk disk;
    {
      const std::lock_guard lock(exportDiskMutex);
      disk = exportDisk;
    }
    for (;;) {
      QString name = QString::fromLatin1(OriginalsExport::hiddenPrefix);
      for (int i = 0; i < 6; ++i)
        name += QChar(u"abcdefghijklmnopqrstuvwxyz0123456789"[QRandomGenerator::global()->bounded(36)]);
      if (disk.create)
        if (const int refused = disk.create()) return ExportTarget(folder, refused, {});
      const int fd = ::openat(folder, QFile::encodeName(name).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) return ExportTarget(folder, errno, {});
      ExportTarget target(folder, 0, name);
      target.fd_ = fd;
      ::flock(fd, LOCK_EX | LOCK_NB);
      return target;
    }
  }
  bool made() const { return fd_ >= 0; }
  int error() const { return error_; }  // why it couldn't be made
  const QString& name() const { return name_; }
  // 0 or the errno of the write that failed; a short write goes on with the rest, so the drive
  // says why it stopped taking bytes.
  int write(const char* data, qint64 size) const {
    OriginalsExport::Disk disk;
    {
      const std::lock_guard lock(exportDiskMutex);
      disk = exportDisk;
    }
    while (size > 0) {
      const ssize_t n = disk.write ? disk.write(fd_, data, size_t(size)) : ::write(fd_, data, size_t(size));
      if (n < 0 && errno == EINTR) continue;
      // Nothing taken and nothing said: a drive that takes no more.
      if (n <= 0) return n < 0 ? errno : ENOSPC;
      data += n;
      size -= n;
    }
    return 0;
  }
  int rewind() const { return ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0 ? 0 : errno; }
  // The copy made the person's (the stored originals are read-only) and closed: 0 or the errno
  // of a drive that tells of a failed write only now.
  int finish() {
    ::fchmod(fd_, 0644);
    const int closed = ::close(std::exchange(fd_, -1));
    return closed == 0 ? 0 : errno;
  }
  void keep() { name_.clear(); }

 private:
  int folder_;
  int fd_ = -1;
  int error_;
  QString name_;
};

// Copies an export killed part-way left in `folder`: whole or not, no one holds them.
void removeExportLeftovers(int folder) {
  const int listed = ::dup(folder);
  if (listed < 0) return;
  DIR* entries = ::fdopendir(listed);
  if (!entries) {
    ::close(listed);
    return;
  }
  const QByteArray prefix(OriginalsExport::hiddenPrefix);
  std::vector<QByteArray> left;
  while (const dirent* entry = ::readdir(entries)) {
    const QByteArray name(entry->d_name);
    if (name.size() == prefix.size() + 6 && name.startsWith(prefix)) left.push_back(name);
  }
  ::closedir(entries);
  for (const QByteArray& name : left) {
    struct stat s {};
    if (::fstatat(folder, name.constData(), &s, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(s.st_mode)) continue;
    // Another export writing there now holds its copy's lock.
    if (backup::heldByAWriter(folder, QString::fromLocal8Bit(name))) continue;
    ::unlinkat(folder, name.constData(), 0);
  }
}

// Whether a failure of the chosen folder's drive fails every book after it, and how; none where
// it is this book's alone. `stillNeeded`: what this copy had left to write.
std::optional<ExportOutcome::Halt> exportHaltFor(const QString& folder, int dir, int error, qint64 stillNeeded) {
  if (error == ENOSPC || error == EDQUOT) return ExportOutcome::Halt::noRoom;
  if (backup::backupDriveGone(folder, dir, error)) return ExportOutcome::Halt::driveGone;
  if (error == EACCES || error == EPERM || error == EROFS) return ExportOutcome::Halt::notAllowed;
  // A drive that fails a write for want of room without saying so.
  if (const std::optional<std::int64_t> room = backup::freeRoom(folder); room && *room < stillNeeded)
    return ExportOutcome::Halt::noRoom;
  return std::nullopt;
}

// What tells that a file was written to or replaced while it was read.
struct ExportStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const ExportStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

std::optional<ExportStamp> exportStampOf(const QString& path) {
  struct stat s {};
  if (::stat(QFile::encodeName(path).constData(), &s) != 0) return std::nullopt;
  return ExportStamp{s.st_dev, s.st_ino, s.st_size, s.st_mtim, s.st_ctim};
}

enum class Placed { placed, taken, failed };

// Gives the whole copy `from` of the folder `dir` the name `to` unless a file has that name
// already; `error` is why it failed.
Placed placeExport(int dir, const QString& from, const QString& to, int& error) {
  const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
  if (::renameat2(dir, source.constData(), dir, target.constData(), RENAME_NOREPLACE) == 0) return Placed::placed;
  if (errno == EEXIST) return Placed::taken;
  // A file system that can't rename without replacing: the name is looked at first.
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    struct stat s {};
    if (::fstatat(dir, target.constData(), &s, AT_SYMLINK_NOFOLLOW) == 0) return Placed::taken;
    if (::renameat(dir, source.constData(), dir, target.constData()) == 0) return Placed::placed;
  }
  error = errno;
  return Placed::failed;
}

QString exportNameNumbered(const QString& name, int n) {
  if (n == 1) return name;
  const QString suffix = QFileInfo(name).suffix();
  const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
  return stem + u' ' + QString::number(n) + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

// One read of the original into a hidden file of the folder: its hash, or why it failed.
struct ExportCopy {
  enum class Ended { whole, moved, failed, stopped };
  Ended ended = Ended::failed;
  QString sha256;
  QString why;
  std::optional<library::FileLook> look;  // the file as it was read, when whole
  int written = 0;          // the errno of a failed write into the chosen folder; 0 where the read failed
  qint64 stillNeeded = 0;   // what that copy had left to write
};

ExportCopy copyOnce(const QString& source, ExportTarget& into, qint64& done, qint64 total,
                    const OriginalsExport::Progress& progress, const std::function<bool()>& stop) {
  ExportCopy copy;
  const std::optional<ExportStamp> before = exportStampOf(source);
  QFile original(source);
  if (!before || !original.open(QIODevice::ReadOnly)) {
    copy.why = original.errorString();
    return copy;
  }
  if (const int error = into.rewind()) {
    copy.why = exportErrorText(error);
    copy.written = error;
    copy.stillNeeded = before->size;
    return copy;
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  QByteArray piece(exportPiece, Qt::Uninitialized);
  const qint64 started = done;
  // No further than the size it had: a file that grows as it is read would keep the copy going.
  qint64 left = before->size;
  for (;;) {
    if (stop && stop()) {
      copy.ended = ExportCopy::Ended::stopped;
      done = started;
      return copy;
    }
    const qint64 read = left > 0 ? original.read(piece.data(), std::min<qint64>(piece.size(), left)) : 0;
    if (read < 0) {
      copy.why = original.errorString();
      done = started;
      return copy;
    }
    if (read == 0) break;
    hash.addData(QByteArrayView(piece.constData(), read));
    if (const int error = into.write(piece.constData(), read)) {
      copy.why = exportErrorText(error);
      copy.written = error;
      copy.stillNeeded = left;
      done = started;
      return copy;
    }
    done += read;
    left -= read;
    if (progress) progress(std::min(done, total), total);
  }
  // Written to or replaced meanwhile: what was read is no one version of the file.
  if (exportStampOf(source) != before) {
    copy.ended = ExportCopy::Ended::moved;
    done = started;
    return copy;
  }
  copy.ended = ExportCopy::Ended::whole;
  copy.sha256 = QString::fromLatin1(hash.result().toHex());
  copy.look = library::lookAtFile(QFile::encodeName(source).constData());
  return copy;
}

}  // namespace

void OriginalsExport::setDisk(Disk disk) {
  const std::lock_guard lock(exportDiskMutex);
  exportDisk = std::move(disk);
}

OriginalsExport::Result OriginalsExport::run(const std::vector<Item>& items, const QString& folder,
                                             const Progress& progress, const std::function<bool()>& stop) {
  Result result;
  ExportOutcome& outcome = result.outcome;
  outcome.asked = int(items.size());
  outcome.folder = QFileInfo(QDir::cleanPath(folder)).fileName();
  qint64 total = 0, done = 0;
  for (const Item& item : items)
    if (!item.source.isEmpty()) total += std::max<qint64>(QFileInfo(item.source).size(), 0);
  const auto trouble = [&](const Item& item) {
    result.troubled.insert(item.sha256);
    result.titles.insert(item.sha256, item.title);
  };
  // Held open: a drive that goes, and another folder at its path, are told apart from a failure
  // of one book's.
  const backup::FileDescriptor dir(
      ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // From the book at `at` on, none can be written: the export ends there, saying why once.
  const auto halt = [&](std::size_t at, ExportOutcome::Halt why, int error) {
    outcome.halt = why;
    outcome.haltWhy = exportErrorText(error);
    for (std::size_t i = at; i < items.size(); ++i) outcome.notReached.push_back(items[i].title);
  };
  if (!dir) {
    const int error = errno;
    halt(0, exportHaltFor(folder, -1, error, 0).value_or(ExportOutcome::Halt::driveGone), error);
    return result;
  }
  removeExportLeftovers(dir.get());
  for (std::size_t at = 0; at < items.size(); ++at) {
    const Item& item = items[at];
    if (stop && stop()) {
      result.stopped = true;
      break;
    }
    const QFileInfo source(item.source);
    if (item.source.isEmpty() || !source.isFile()) {
      outcome.notHere.push_back(item.title);
      if (!item.source.isEmpty() && !source.exists()) result.gone.push_back(item.sha256);
      trouble(item);
      continue;
    }
    // A failure of the chosen folder's: the end of the export, or this book's alone.
    const auto failedThere = [&](int error, qint64 stillNeeded) {
      if (const auto why = exportHaltFor(folder, dir.get(), error, stillNeeded)) {
        halt(at, *why, error);
        return true;
      }
      outcome.failed.emplace_back(item.title, exportErrorText(error));
      return false;
    };
    // A drive unmounted under the folder still takes writes through the folder held open, into
    // a file system no path reaches any more.
    if (backup::backupDriveGone(folder, dir.get(), 0)) {
      halt(at, ExportOutcome::Halt::driveGone, ENODEV);
      break;
    }
    ExportTarget into = ExportTarget::create(dir.get());
    if (!into.made()) {
      if (failedThere(into.error(), source.size())) break;
      continue;
    }
    ExportCopy copy;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      copy = copyOnce(item.source, into, done, total, progress, stop);
      if (copy.ended != ExportCopy::Ended::moved) break;
    }
    if (copy.ended == ExportCopy::Ended::stopped) {
      result.stopped = true;
      break;
    }
    if (copy.ended == ExportCopy::Ended::moved) {
      outcome.failed.emplace_back(item.title, QStringLiteral("it kept changing while it was being copied"));
      continue;
    }
    if (copy.ended == ExportCopy::Ended::failed && copy.written != 0) {
      if (failedThere(copy.written, copy.stillNeeded)) break;
      continue;
    }
    if (copy.ended == ExportCopy::Ended::failed && !QFileInfo::exists(item.source)) {
      // Taken away while the export ran: told as one it found gone.
      outcome.notHere.push_back(item.title);
      result.gone.push_back(item.sha256);
      trouble(item);
      continue;
    }
    if (copy.ended == ExportCopy::Ended::failed) {
      outcome.failed.emplace_back(item.title, copy.why);
      continue;
    }
    // A file shorter than its original is no copy of it yet: it may still be being copied back.
    const library::ReadFinding finding = library::judgeRead(copy.sha256 == item.sha256, copy.look, copy.look, item.size);
    if (finding == library::ReadFinding::incomplete) {
      outcome.failed.emplace_back(item.title, QStringLiteral("it is shorter than its original: it may still be being copied"));
      result.incomplete.push_back(item.sha256);
      continue;
    }
    if (const int error = into.finish()) {
      if (failedThere(error, 0)) break;
      continue;
    }
    if (backup::backupDriveGone(folder, dir.get(), 0)) {
      halt(at, ExportOutcome::Halt::driveGone, ENODEV);
      break;
    }
    int error = 0;
    Placed placed = Placed::taken;
    for (int n = 1; placed == Placed::taken; ++n)
      placed = placeExport(dir.get(), into.name(), exportNameNumbered(item.name, n), error);
    if (placed == Placed::failed) {
      if (failedThere(error, 0)) break;
      continue;
    }
    into.keep();
    ++outcome.exported;
    // What the person keeps is what was read: the catalog's last finding may be older than the
    // bytes (a file put back by hand since).
    const bool whole = copy.sha256 == item.sha256;
    if (!whole) {
      result.changed.push_back(item.sha256);
      if (copy.look) result.changedLooks.insert(item.sha256, *copy.look);
      outcome.damaged.push_back(item.title);
      trouble(item);
    } else if (item.knownDamaged || item.knownMissing) {
      result.readWhole.push_back(item.sha256);
    }
  }
  return result;
}

QString OriginalsExport::activityTitle(const std::vector<Item>& items) {
  if (items.size() == 1) return QStringLiteral("Exporting “") + items.front().title + QStringLiteral("”");
  return QStringLiteral("Exporting ") + QString::number(items.size()) + QStringLiteral(" originals");
}

QString OriginalsExport::stoppedText(int exported, int given) {
  return QStringLiteral("Stopped. Exported %1 of %2.")
      .arg(exported)
      .arg(library::countText(given, QStringLiteral("original"), QStringLiteral("originals")));
}

}  // namespace vesk::shell
