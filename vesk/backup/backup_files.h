#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace vesk::backup {

// A failure of this subsystem outside the catalog and the object store, worded
// for the person: "<what> (<reason>)" without a final full stop, since callers
// put it inside their own sentence.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const QString& sentence, int errnoValue = 0)
      : std::runtime_error(sentence.toStdString()), errno_(errnoValue) {}
  QString description() const { return QString::fromUtf8(what()); }
  // The system's errno behind it; 0 when none is.
  int error() const { return errno_; }

  // "<action> “<name>” (<strerror>)".
  static Failure fromErrno(const QString& action, const QString& path, int errnoValue);

 private:
  int errno_;
};

// Writes `bytes` to a temporary file beside `path`, syncs it, renames it over
// `path` and syncs the folder. Throws Failure.
void writeAtomically(const QString& path, std::span<const char> bytes);
void writeAtomically(const QString& path, const std::string& bytes);

// fsync of a file or folder; throws Failure.
void syncPath(const QString& path);

// Creates the folder and any missing parents; throws Failure.
void makeFolders(const QString& path);

// The size from the file's attributes; 0 when they can't be read.
std::int64_t fileSize(const QString& path);

// A descriptor closed when the holder goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  int get() const { return fd_; }
  // Hands the descriptor over, to be closed by the caller.
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// As writeAtomically, the file locked (flock, exclusive) before it appears under its name and
// until the returned descriptor closes, so that while its writer runs others can tell. A file
// system without locks leaves it unlocked.
FileDescriptor writeAtomicallyLocked(const QString& path, const std::string& bytes);

// Whether a running writer holds the lock of `relative` beneath the open folder `folder`; false
// when the file isn't there or can't be locked at all.
bool heldByAWriter(int folder, const QString& relative);

// The room a folder's file system leaves to this user; none when it can't be read.
std::optional<std::int64_t> freeRoom(const QString& folder);
// For tests of a small disk: while set, freeRoom asks it instead of the file system.
using FreeRoom = std::function<std::optional<std::int64_t>(const QString& folder)>;
void setFreeRoom(FreeRoom room);

// The unit a folder's file system allocates in (statvfs' fragment size, else its block size):
// every file, and every folder, takes whole units of it. 4096 when it can't be read.
std::int64_t allocationUnit(const QString& folder);
// For tests of a drive of another unit: while set, allocationUnit asks it instead of the file system.
using AllocationUnit = std::function<std::int64_t(const QString& folder)>;
void setAllocationUnit(AllocationUnit unit);

// Hard-links `from` to the new name `to`; 0 or errno.
int hardLink(const QString& from, const QString& to);
// Whether a refused link says the file system has no hard links at all (exFAT, FAT, many network
// shares), so that a copy must serve, rather than that this one link failed.
bool linksUnsupported(int error);
// For tests of a drive without hard links: while set, hardLink asks it instead of the file system.
using HardLink = std::function<int(const QString& from, const QString& to)>;
void setHardLink(HardLink link);

// Opens a regular file beneath the open folder `folder`, `relative` being parts
// joined by "/": no part may be a link, and a FIFO or device is refused without
// blocking. An invalid descriptor, with errno set, on failure.
FileDescriptor openBeneath(int folder, const QString& relative);

// The SHA-256 of what remains to be read from `fd`, in 1 MiB pieces, as 64
// lower-case hex digits; none with errno set when a read fails. `between` is called before
// each piece: what it throws ends the reading and reaches the caller.
std::optional<std::string> hashDescriptor(int fd, const std::function<void()>& between = {});

// A whole small file beneath `folder`; none when it can't be opened, isn't a
// regular file or is larger than `limit` bytes.
std::optional<QByteArray> readSmallFile(int folder, const QString& relative, std::int64_t limit);

}  // namespace vesk::backup
