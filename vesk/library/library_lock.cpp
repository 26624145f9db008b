#include "vesk/library/library_lock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vesk::library {

const char* LibraryLock::Problem::what() const noexcept {
  return kind == Kind::inUse ? "the library is in use by another copy" : "the library lock is unavailable";
}

LibraryLock::LibraryLock(const QString& root) {
  // A failure here shows up as the open's errno below.
  QDir().mkpath(root);
  const QByteArray path = QFile::encodeName(root + QStringLiteral("/.lock"));

  // O_CLOEXEC: a child process must never inherit, and so prolong, the library's lock.
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw Problem(Problem::Kind::unavailable, errno);

  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) throw Problem(Problem::Kind::inUse, 0);
    throw Problem(Problem::Kind::unavailable, error);
  }
  fd_ = fd;
}

LibraryLock::~LibraryLock() {
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

}  // namespace vesk::library
