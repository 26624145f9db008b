#include "vesk/backup/backup_files.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::backup {

Failure Failure::fromErrno(const QString& action, const QString& path, int errnoValue) {
  return Failure(QStringLiteral("%1 “%2” (%3)")
                     .arg(action, QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(errnoValue))));
}

void writeAtomically(const QString& path, std::span<const char> bytes) {
  const QString temporary =
      path + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".tmp");
  const QByteArray tmp = QFile::encodeName(temporary);
  const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw Failure::fromErrno(QStringLiteral("Couldn’t write"), path, errno);
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += std::size_t(n);
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) error = errno;
  if (error) {
    ::unlink(tmp.constData());
    throw Failure::fromErrno(QStringLiteral("Couldn’t write"), path, error);
  }
  syncPath(QFileInfo(path).absolutePath());
}

void writeAtomically(const QString& path, const std::string& bytes) {
  writeAtomically(path, std::span<const char>(bytes.data(), bytes.size()));
}

void syncPath(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure::fromErrno(QStringLiteral("Couldn’t save"), path, errno);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems can't sync a folder; the files in it are synced.
  if (result != 0 && error != EINVAL && error != EBADF) throw Failure::fromErrno(QStringLiteral("Couldn’t save"), path, error);
}

void makeFolders(const QString& path) {
  if (QFileInfo(path).isDir()) return;
  if (!QDir().mkpath(path)) throw Failure::fromErrno(QStringLiteral("Couldn’t create the folder"), path, errno ? errno : EIO);
}

std::int64_t fileSize(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  return std::int64_t(info.st_size);
}

}  // namespace vesk::backup
