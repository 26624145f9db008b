#include "vesk/backup/backup_files.h"

#include "base/sha256.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vesk::backup {

Failure Failure::fromErrno(const QString& action, const QString& path, int errnoValue) {
  return Failure(QStringLiteral("%1 “%2” (%3)")
                     .arg(action, QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(errnoValue))),
                 errnoValue);
}

namespace {

std::mutex roomMutex;
FreeRoom roomSource;
AllocationUnit unitSource;
std::mutex linkMutex;
HardLink linkSource;

// Writes `bytes` beside `path`, syncs and renames the file over `path`; its descriptor, still
// open and locked, when `lock` asks for it.
FileDescriptor replaceFile(const QString& path, std::span<const char> bytes, bool lock) {
  const QString temporary =
      path + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".tmp");
  const QByteArray tmp = QFile::encodeName(temporary);
  FileDescriptor fd(::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) throw Failure::fromErrno(QStringLiteral("Couldn’t write"), path, errno);
  // Taken before the name appears: nobody sees the file unlocked while its writer runs.
  if (lock) ::flock(fd.get(), LOCK_EX | LOCK_NB);
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += std::size_t(n);
  }
  if (!error && ::fsync(fd.get()) != 0) error = errno;
  if (!lock && ::close(fd.release()) != 0 && !error) error = errno;
  if (!error && ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) error = errno;
  if (error) {
    ::unlink(tmp.constData());
    throw Failure::fromErrno(QStringLiteral("Couldn’t write"), path, error);
  }
  syncPath(QFileInfo(path).absolutePath());
  return fd;
}

}  // namespace

void writeAtomically(const QString& path, std::span<const char> bytes) { replaceFile(path, bytes, false); }

FileDescriptor writeAtomicallyLocked(const QString& path, const std::string& bytes) {
  return replaceFile(path, std::span<const char>(bytes.data(), bytes.size()), true);
}

bool heldByAWriter(int folder, const QString& relative) {
  const FileDescriptor fd(
      ::openat(folder, QFile::encodeName(relative).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return false;
  // A shared lock is enough to meet the writer's, and needs no right to write.
  return ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

std::optional<std::int64_t> freeRoom(const QString& folder) {
  {
    const std::lock_guard lock(roomMutex);
    if (roomSource) return roomSource(folder);
  }
  struct statvfs info {};
  if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0) return std::nullopt;
  return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
}

void setFreeRoom(FreeRoom room) {
  const std::lock_guard lock(roomMutex);
  roomSource = std::move(room);
}

std::int64_t allocationUnit(const QString& folder) {
  {
    const std::lock_guard lock(roomMutex);
    if (unitSource) return unitSource(folder);
  }
  constexpr std::int64_t usual = 4096;
  struct statvfs info {};
  if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0) return usual;
  const std::int64_t unit = info.f_frsize != 0 ? std::int64_t(info.f_frsize) : std::int64_t(info.f_bsize);
  return unit > 0 ? unit : usual;
}

void setAllocationUnit(AllocationUnit unit) {
  const std::lock_guard lock(roomMutex);
  unitSource = std::move(unit);
}

int hardLink(const QString& from, const QString& to) {
  {
    const std::lock_guard lock(linkMutex);
    if (linkSource) return linkSource(from, to);
  }
  return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
}

bool linksUnsupported(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV; }

void setHardLink(HardLink link) {
  const std::lock_guard lock(linkMutex);
  linkSource = std::move(link);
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

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor openBeneath(int folder, const QString& relative) {
  const QStringList parts = relative.split(u'/');
  FileDescriptor current;
  int at = folder;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QByteArray part = QFile::encodeName(parts[i]);
    if (part.isEmpty() || part == "." || part == "..") {
      errno = EINVAL;
      return FileDescriptor();
    }
    const bool last = i + 1 == parts.size();
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (last ? O_NONBLOCK : O_DIRECTORY);
    FileDescriptor next(::openat(at, part.constData(), flags));
    if (!next) return FileDescriptor();
    current = std::move(next);
    at = current.get();
  }
  struct stat info {};
  if (::fstat(current.get(), &info) != 0) return FileDescriptor();
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return FileDescriptor();
  }
  return current;
}

std::optional<std::string> hashDescriptor(int fd, const std::function<void()>& between) {
  Sha256 hash;
  static thread_local std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    if (between) between();
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    hash.update(std::span(buffer.data(), std::size_t(n)));
  }
  return hash.finishHex();
}

std::optional<QByteArray> readSmallFile(int folder, const QString& relative, std::int64_t limit) {
  const FileDescriptor fd = openBeneath(folder, relative);
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || info.st_size > limit) return std::nullopt;
  QByteArray bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, n);
    if (bytes.size() > limit) return std::nullopt;
  }
  return bytes;
}

}  // namespace vesk::backup
