#include "vesk/shell/returning_files.h"

#include <cerrno>

namespace vesk::shell {

namespace {

constexpr std::chrono::milliseconds pauseStep{100};

}  // namespace

ReturningFiles::ReturningFiles(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

QSet<QString> ReturningFiles::incompleteFiles() const {
  QSet<QString> shorter;
  for (auto it = seen_.cbegin(); it != seen_.cend(); ++it)
    if (it->shorter) shorter.insert(it.key());
  return shorter;
}

ReturningFiles::Found ReturningFiles::read(const library::ObjectStore& objects, const QString& sha256,
                                           qint64 size, const std::function<void()>& between,
                                           library::FileLook* looked) {
  using Problem = library::ObjectStore::Problem;
  const auto path = objects.url(library::ObjectStore::Kind::originals, sha256.toStdString());
  const auto lost = [&] {
    seen_.remove(sha256);
    return errno == ENOENT ? Found::gone : Found::unreadable;
  };
  const std::optional<library::FileLook> before = library::lookAtFile(path);
  if (!before) return lost();
  const Clock::Duration now = clock_->monotonic();
  // What was read of these very bytes still holds: only the time they have stood so is new.
  if (const auto it = seen_.constFind(sha256); it != seen_.cend() && it->look == *before) {
    if (now - it->at < settleTime) return Found::settling;
    if (it->shorter && now - it->at < incompleteTime) return Found::incomplete;
    if (it->shorter) {
      // Short, and as it was long ago: no copy is coming in.
      seen_.remove(sha256);
      if (looked) *looked = *before;
      return Found::changed;
    }
    // Of full length, and still since a read that saw it move: read now.
  }
  bool matched = false;
  try {
    objects.verify(library::ObjectStore::Kind::originals, sha256.toStdString(), [&] {
      if (between) between();
      if (whileReading) whileReading();
    });
    matched = true;
  } catch (const Problem& problem) {
    if (problem.kind != Problem::Kind::damaged) {
      errno = problem.errnoValue;
      return lost();
    }
  }
  const std::optional<library::FileLook> after = matched ? before : library::lookAtFile(path);
  if (!after) return lost();
  switch (library::judgeRead(matched, before, after, size)) {
    case library::ReadFinding::whole: seen_.remove(sha256); return Found::whole;
    case library::ReadFinding::changed:
      seen_.remove(sha256);
      if (looked) *looked = *after;
      return Found::changed;
    case library::ReadFinding::incomplete:
    case library::ReadFinding::moving: break;
  }
  // Short, and unchanged on the disk for long already (its status time can't be set back): no
  // copy is coming in.
  if (after->size < size && *after == *before && library::stillForLong(*after, clock_->now().toMSecsSinceEpoch())) {
    seen_.remove(sha256);
    if (looked) *looked = *after;
    return Found::changed;
  }
  seen_.insert(sha256, Seen{*after, clock_->monotonic(), after->size < size});
  return Found::settling;
}

ReturningFiles::Found ReturningFiles::readWhenStill(const library::ObjectStore& objects,
                                                    const QString& sha256, qint64 size,
                                                    const std::function<void()>& between,
                                                    library::FileLook* looked) {
  for (;;) {
    const Found found = read(objects, sha256, size, between, looked);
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
