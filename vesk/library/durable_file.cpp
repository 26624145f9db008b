#include "vesk/library/durable_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::library {

namespace {

std::mutex faultMutex;
std::shared_ptr<const WriteFault> fault;
std::shared_ptr<const ReadFault> readingFault;

}  // namespace

void setReadFault(ReadFault f) {
  auto next = f ? std::make_shared<const ReadFault>(std::move(f)) : nullptr;
  const std::lock_guard lock(faultMutex);
  readingFault = std::move(next);
}

int readFault(int fd) {
  std::shared_ptr<const ReadFault> asked;
  {
    const std::lock_guard lock(faultMutex);
    asked = readingFault;
  }
  return asked ? (*asked)(fd) : 0;
}

void setWriteFault(WriteFault f) {
  auto next = f ? std::make_shared<const WriteFault>(std::move(f)) : nullptr;
  const std::lock_guard lock(faultMutex);
  fault = std::move(next);
}

int writeFault(const std::filesystem::path& path) {
  std::shared_ptr<const WriteFault> asked;
  {
    const std::lock_guard lock(faultMutex);
    asked = fault;
  }
  // Asked outside the lock: a fault that holds one write back lets the others through.
  return asked ? (*asked)(path) : 0;
}

int writeDurableExclusive(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
  if (fd < 0) return errno;
  // errno is kept: a full disk is told apart from a failing one.
  int error = writeFault(path);
  std::size_t done = 0;
  while (!error && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  return error;
}

void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

int moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
  // The file system can't rename without replacing: a hard link fails with EEXIST instead.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace vesk::library
