#include "vesk/shell/returning_files.h"

#include <sys/stat.h>

#include <cerrno>

namespace vesk::shell {

namespace {

constexpr std::chrono::milliseconds pauseStep{100};

qint64 nanosecondsOf(const timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

ReturningFiles::ReturningFiles(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

std::optional<ReturningFiles::Look> ReturningFiles::lookAt(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Look{qint64(info.st_size), nanosecondsOf(info.st_mtim), nanosecondsOf(info.st_ctim)};
}

ReturningFiles::Found ReturningFiles::read(const library::ObjectStore& objects, const QString& sha256,
                                           qint64 size, const std::function<void()>& between) {
  using Problem = library::ObjectStore::Problem;
  const auto path = objects.url(library::ObjectStore::Kind::originals, sha256.toStdString());
  const auto lost = [&] {
    seen_.remove(sha256);
    return errno == ENOENT ? Found::gone : Found::unreadable;
  };
  const std::optional<Look> before = lookAt(path);
  if (!before) return lost();
  try {
    objects.verify(library::ObjectStore::Kind::originals, sha256.toStdString(), [&] {
      if (between) between();
      if (whileReading) whileReading();
    });
    seen_.remove(sha256);
    return Found::whole;
  } catch (const Problem& problem) {
    if (problem.kind != Problem::Kind::damaged) {
      errno = problem.errnoValue;
      return lost();
    }
  }
  const std::optional<Look> after = lookAt(path);
  if (!after) return lost();
  // A copy on its way in is short, and its size and times move while it is written; a file that
  // stood still while it was read, whole in length, is what it is.
  const bool moved = *after != *before, shortNow = after->size < size;
  if (!moved && !shortNow) {
    seen_.remove(sha256);
    return Found::changed;
  }
  const Clock::Duration now = clock_->monotonic();
  if (const auto it = seen_.constFind(sha256); !moved && it != seen_.cend() && it->look == *after) {
    if (now - it->at < settleTime) return Found::settling;
    // Short, and as it was a while ago: no copy is coming in.
    seen_.remove(sha256);
    return Found::changed;
  }
  seen_.insert(sha256, Seen{*after, now});
  return Found::settling;
}

ReturningFiles::Found ReturningFiles::readWhenStill(const library::ObjectStore& objects,
                                                    const QString& sha256, qint64 size,
                                                    const std::function<void()>& between) {
  for (;;) {
    const Found found = read(objects, sha256, size, between);
    if (found != Found::settling) return found;
    // In short steps, so that a stop (a quit) is heard while it waits.
    for (Clock::Duration waited{0}; waited < settleTime; waited += pauseStep) {
      if (between) between();
      clock_->wait(pauseStep);
    }
    if (between) between();
  }
}

}  // namespace vesk::shell
