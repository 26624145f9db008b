#include "vesk/library/library_lock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vesk::library {

namespace {

// What the lock file holds while its holder lets the library go; empty otherwise.
constexpr char lockClosingMark[] = "closing\n";

}  // namespace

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
    char mark[sizeof lockClosingMark] = {};
    const bool closing = error == EWOULDBLOCK && ::pread(fd, mark, sizeof mark, 0) == ssize_t(sizeof lockClosingMark - 1) &&
                         std::memcmp(mark, lockClosingMark, sizeof lockClosingMark - 1) == 0;
    ::close(fd);
    if (error == EWOULDBLOCK) throw Problem(Problem::Kind::inUse, 0, closing);
    throw Problem(Problem::Kind::unavailable, error);
  }
  // A copy that died while closing left its mark: it tells of that copy no more.
  [[maybe_unused]] const int cleared = ::ftruncate(fd, 0);
  fd_ = fd;
}

void LibraryLock::markClosing() const {
  // Unwritten, a start says the library is in use, as it would without the mark.
  [[maybe_unused]] const ssize_t written = ::pwrite(fd_, lockClosingMark, sizeof lockClosingMark - 1, 0);
}

bool LibraryLock::heldAt(const QString& root) {
  const QByteArray path = QFile::encodeName(root + QStringLiteral("/.lock"));
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // lets the shared lock go, if it was taken
  return held;
}

LibraryLock::~LibraryLock() {
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

}  // namespace vesk::library
