#include "vesk/shell/originals_export.h"

#include "vesk/library/display_texts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace vesk::shell {

namespace {

constexpr qint64 exportPiece = 1 << 20;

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

// Gives the whole copy at `from` the name `to` unless a file has that name already.
Placed placeExport(const QString& from, const QString& to, QString& why) {
  const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
    return Placed::placed;
  if (errno == EEXIST) return Placed::taken;
  // A file system that can't rename without replacing: the name is looked at first.
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    struct stat s {};
    if (::lstat(target.constData(), &s) == 0) return Placed::taken;
    if (::rename(source.constData(), target.constData()) == 0) return Placed::placed;
  }
  why = QString::fromLocal8Bit(std::strerror(errno));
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
};

ExportCopy copyOnce(const QString& source, QTemporaryFile& into, qint64& done, qint64 total,
                    const OriginalsExport::Progress& progress, const std::function<bool()>& stop) {
  ExportCopy copy;
  const std::optional<ExportStamp> before = exportStampOf(source);
  QFile original(source);
  if (!before || !original.open(QIODevice::ReadOnly)) {
    copy.why = original.errorString();
    return copy;
  }
  if (!into.resize(0) || !into.seek(0)) {
    copy.why = into.errorString();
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
    if (into.write(piece.constData(), read) != read) {
      copy.why = into.errorString();
      done = started;
      return copy;
    }
    done += read;
    left -= read;
    if (progress) progress(std::min(done, total), total);
  }
  if (!into.flush()) {
    copy.why = into.errorString();
    done = started;
    return copy;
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

OriginalsExport::Result OriginalsExport::run(const std::vector<Item>& items, const QString& folder,
                                             const Progress& progress, const std::function<bool()>& stop) {
  Result result;
  ExportOutcome& outcome = result.outcome;
  outcome.asked = int(items.size());
  const QDir dir(folder);
  qint64 total = 0, done = 0;
  for (const Item& item : items)
    if (!item.source.isEmpty()) total += std::max<qint64>(QFileInfo(item.source).size(), 0);
  const auto trouble = [&](const Item& item) {
    result.troubled.insert(item.sha256);
    result.titles.insert(item.sha256, item.title);
  };
  for (const Item& item : items) {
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
    QTemporaryFile into(dir.filePath(QStringLiteral(".vesk-export-XXXXXX")));
    if (!into.open()) {
      outcome.failed.emplace_back(item.title, into.errorString());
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
    into.close();
    // The stored originals are read-only; the person's copy is theirs to change.
    QFile::setPermissions(into.fileName(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QString why;
    Placed placed = Placed::taken;
    for (int n = 1; placed == Placed::taken; ++n)
      placed = placeExport(into.fileName(), dir.filePath(exportNameNumbered(item.name, n)), why);
    if (placed == Placed::failed) {
      outcome.failed.emplace_back(item.title, why);
      continue;
    }
    into.setAutoRemove(false);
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
