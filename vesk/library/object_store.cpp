/*
 * Stores files under the SHA-256 of their bytes, in one folder per kind. New bytes are first
 * written to a uniquely named file in "incoming", then moved to their final name without replacing
 * anything, so an unfinished object is never seen under an object name. An object already there is
 * hashed again before it is relied on, and one that fails is unlinked and written anew. Paths to
 * objects go through url(), which refuses malformed names, and failures of the store reach the
 * caller as Problem.
 */
#include "vesk/library/object_store.h"

#include "base/hex.h"
#include "base/sha256.h"
#include "vesk/library/durable_file.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::library {
namespace fs = std::filesystem;

namespace {

// SHA-256 of a whole file, read through a mapping in pieces, `between` called before each;
// errno on failure (a folder fails with EISDIR).
std::optional<std::string> hashFile(const fs::path& path, int& error, const std::function<void()>& between = {}) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = errno;
    ::close(fd);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return std::nullopt;
  }
  const auto length = static_cast<std::size_t>(info.st_size);
  // mmap refuses a length of zero, so an empty file gets the hash of no bytes here, and `between`
  // is not called for it.
  if (length == 0) {
    ::close(fd);
    return sha256Hex(std::string_view{});
  }
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) {
    error = errno;
    ::close(fd);
    return std::nullopt;
  }
  // The destructor releases the mapping and the descriptor on every way out, including when
  // `between` throws in the loop below.
  struct Mapped {
    void* map;
    std::size_t length;
    int fd;
    ~Mapped() {
      ::munmap(map, length);
      ::close(fd);
    }
  } mapped{map, length, fd};
  const std::span whole(static_cast<const std::uint8_t*>(map), length);
  Sha256 hash;
  constexpr std::size_t piece = 1 << 20;
  // Pieces are 1 MiB: a file of 2.5 MiB is hashed as 1, 1 and 0.5 MiB, with three calls of
  // `between`.
  for (std::size_t at = 0; at < length; at += piece) {
    if (between) between();
    hash.update(whole.subspan(at, std::min(piece, length - at)));
  }
  return hash.finishHex();
}

// lstat doesn't follow links, so a dangling link still counts as something occupying the name. Any
// failure of the call reads as absent.
bool pathExists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

std::string_view ObjectStore::rawText(Kind kind) {
  switch (kind) {
    case Kind::originals: return "originals";
    case Kind::packs: return "packs";
    case Kind::firmware: return "firmware";
  }
  return {};
}

std::optional<ObjectStore::Kind> ObjectStore::kindFromRawText(std::string_view text) {
  for (Kind kind : allKinds)
    if (rawText(kind) == text) return kind;
  return std::nullopt;
}

const char* ObjectStore::Problem::what() const noexcept {
  switch (kind) {
    case Kind::damaged: return "stored object is damaged";
    case Kind::invalidName: return "not an object name";
    case Kind::fileError: return "object store file error";
  }
  return "object store error";
}

ObjectStore::ObjectStore(fs::path root) : root_(std::move(root)) {
  for (const fs::path& dir : {folder(Kind::originals), folder(Kind::packs), folder(Kind::firmware), incoming()}) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) throw Problem(Problem::Kind::fileError, dir.filename().string(), error.value());
  }
  // Empties "incoming" whoever wrote there: a second store opened on the same root would delete
  // the files a running put is still writing.
  settleIncoming();
}

bool ObjectStore::isObjectName(std::string_view sha256) { return isLowerHex(sha256, 64); }

fs::path ObjectStore::folder(Kind kind) const { return root_ / rawText(kind); }
fs::path ObjectStore::incoming() const { return root_ / "incoming"; }

// The check comes before the join because a name such as "../x", or an absolute path, would lead
// out of the folder.
fs::path ObjectStore::url(Kind kind, std::string_view sha256) const {
  if (!isObjectName(sha256)) throw Problem(Problem::Kind::invalidName, std::string(sha256));
  return folder(kind) / sha256;
}

std::string ObjectStore::put(std::span<const std::uint8_t> bytes, Kind kind) const {
  return putHashed(bytes, sha256Hex(bytes), kind);
}

std::string ObjectStore::putHashed(std::span<const std::uint8_t> bytes, std::string_view sha256, Kind kind) const {
  const std::string name(sha256);
  const fs::path target = url(kind, name);

  if (pathExists(target)) {
    try {
      verify(kind, name);
      return name;
    } catch (const Problem&) {
      // Damaged or unreadable: replace it.
      if (::unlink(target.c_str()) != 0 && errno != ENOENT)
        throw Problem(Problem::Kind::fileError, name, errno);
    }
  }

  // A fresh name for each call, so two puts of the same bytes never write to the same temporary
  // file.
  const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  const fs::path temporary = incoming() / (std::string(rawText(kind)) + "-" + uuid);
  if (const int error = writeDurableExclusive(temporary, bytes); error != 0) {
    removeQuietly(temporary);
    throw Problem(Problem::Kind::fileError, name, error);
  }

  const int moveError = moveNoReplace(temporary, target);
  // A failed move is an error only if the target is still absent; if it exists, another writer got
  // there first.
  if (moveError != 0 && !pathExists(target)) {
    removeQuietly(temporary);
    throw Problem(Problem::Kind::fileError, name, moveError);
  }
  syncFolder(folder(kind));
  // Our move won: the object is the bytes hashed, written and synced, and needs no reading back.
  // Otherwise another writer stored the same object meanwhile, and that one is verified.
  if (moveError != 0) {
    try {
      verify(kind, name);
    } catch (...) {
      removeQuietly(temporary);
      throw;
    }
  }
  removeQuietly(temporary);
  return name;
}

// The name is known only once everything is read, so the copy is made even when the object is
// already stored. Reading starts at the current offset of `fd`, which stays open for the caller to
// close.
std::string ObjectStore::putFile(int fd, Kind kind, const std::function<void()>& between,
                                 std::string_view expected) const {
  const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  const fs::path temporary = incoming() / (std::string(rawText(kind)) + "-" + uuid);
  // Mode 0444 makes the file read-only from the start; this descriptor can still write, since the
  // mode only affects later opens.
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
  if (out < 0) throw Problem(Problem::Kind::fileError, temporary.filename().string(), errno);
  const auto stopIfAsked = [&] {
    if (!between) return;
    try {
      between();
    } catch (...) {
      ::close(out);
      removeQuietly(temporary);
      throw;
    }
  };
  Sha256 hash;
  std::vector<std::uint8_t> buffer(1 << 20);
  // An error set here ends the loop after the first read: the write loop is skipped and nothing is
  // stored.
  int error = writeFault(temporary);
  bool reading = false;
  off_t written = 0;
  for (;;) {
    stopIfAsked();
    const int fault = readFault(fd);
    // The fault is put into errno so that it takes the same path as a failed read.
    const ssize_t n = fault ? (errno = fault, ssize_t(-1)) : ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      reading = true;
      break;
    }
    if (n == 0) break;
    hash.update(std::span(buffer.data(), std::size_t(n)));
    // write may take only part of a piece, so it goes on from `done`. A result of zero becomes
    // EIO, as retrying it could loop forever.
    for (ssize_t done = 0; done < n && !error;) {
      const ssize_t w = ::write(out, buffer.data() + done, std::size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) error = w < 0 ? errno : EIO;
      else done += w;
    }
    if (error) break;
    // Each piece goes to the disk while the next ones are read, and what lies a few pieces
    // behind is waited for: the closing fsync, which a stop can't cut short, has at most those
    // few pieces left to write, whatever the file's size.
    ::sync_file_range(out, written, n, SYNC_FILE_RANGE_WRITE);
    written += n;
    // The wait trails by 8 MiB: with full 1 MiB pieces it first happens after the ninth, for the
    // first 1 MiB. Results of both calls are ignored; the fsync below is what reports a failure.
    if (const off_t behind = written - off_t(8 * buffer.size()); behind > 0)
      ::sync_file_range(out, 0, behind, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  }
  if (!error && ::fsync(out) != 0) error = errno;
  if (::close(out) != 0 && !error) error = errno;
  const std::string name = hash.finishHex();
  // After a failure, `name` is the hash of only the bytes read so far, so the Problem doesn't name
  // the whole file.
  if (error) {
    removeQuietly(temporary);
    Problem problem(Problem::Kind::fileError, name, error);
    problem.reading = reading;
    throw problem;
  }
  // Checked before the target is looked at, so unexpected bytes can't replace or remove a stored
  // object.
  if (!expected.empty() && name != expected) {
    removeQuietly(temporary);
    throw Problem(Problem::Kind::damaged, std::string(expected));
  }
  const fs::path target = url(kind, name);
  if (pathExists(target)) {
    try {
      verify(kind, name);
      removeQuietly(temporary);
      return name;
    } catch (const Problem&) {
      if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
        // Saved first, because the cleanup may change errno.
        const int unlinkError = errno;
        removeQuietly(temporary);
        throw Problem(Problem::Kind::fileError, name, unlinkError);
      }
    }
  }
  const int moveError = moveNoReplace(temporary, target);
  if (moveError != 0 && !pathExists(target)) {
    removeQuietly(temporary);
    throw Problem(Problem::Kind::fileError, name, moveError);
  }
  syncFolder(folder(kind));
  // Removed before the check below, which may throw, so no cleanup handler is needed there. After
  // a move of our own nothing is left to remove.
  removeQuietly(temporary);
  // As in `putHashed`: only an object another writer stored meanwhile is read back.
  if (moveError != 0) verify(kind, name);
  return name;
}

void ObjectStore::verify(Kind kind, std::string_view sha256, const std::function<void()>& between) const {
  const fs::path path = url(kind, sha256);
  int error = 0;
  const std::optional<std::string> hash = hashFile(path, error, between);
  if (!hash) throw Problem(Problem::Kind::fileError, std::string(sha256), error);
  if (*hash != sha256) throw Problem(Problem::Kind::damaged, std::string(sha256));
}

// Reads only the file's metadata: a damaged object still has a size here, and verify is what tells
// the two apart.
std::optional<std::int64_t> ObjectStore::size(Kind kind, std::string_view sha256) const {
  if (!isObjectName(sha256)) return std::nullopt;
  struct stat info {};
  if (::stat(url(kind, sha256).c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

bool ObjectStore::contains(Kind kind, std::string_view sha256) const {
  return isObjectName(sha256) && pathExists(url(kind, sha256));
}

void ObjectStore::removePack(std::string_view sha256) const {
  const fs::path path = url(Kind::packs, sha256);
  if (::unlink(path.c_str()) != 0) throw Problem(Problem::Kind::fileError, std::string(sha256), errno);
}

void ObjectStore::settleIncoming() const {
  // A leftover was never named to anyone: `put` answers a name only after its move. A kill
  // during the write leaves a partial file that would hash to a plausible name, and a complete
  // one is no different to look at, so none is adopted; the next `put` writes the object again.
  std::error_code error;
  // If the folder can't be listed, the leftovers stay and the store still opens.
  fs::directory_iterator entries(incoming(), error);
  if (error) return;
  // Paths are collected before anything is deleted, as it is unspecified whether a running
  // directory iteration notices removed entries.
  std::vector<fs::path> leftovers;
  for (const fs::directory_entry& entry : entries) leftovers.push_back(entry.path());
  for (const fs::path& path : leftovers) removeQuietly(path);
}

}  // namespace vesk::library
