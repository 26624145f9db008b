#pragma once

#include "vesk/core/clock.h"
#include "vesk/library/object_store.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk::shell {

// The reads of originals' files that may be coming back while they are read: a file copied in
// slowly is short, and changing, until the copy ends. A read that finds one short or different
// while its size or time moves tells nothing yet: the file is read again once it is still. Kept
// between looks, so that a look that can't wait tells the next one what it saw.
class ReturningFiles {
 public:
  enum class Found {
    whole,       // read, and it matches its fingerprint
    changed,     // read while still, and it doesn't
    gone,        // no file there
    unreadable,  // there, but it couldn't be read
    settling,    // short or moving as it was read: read it again once it is still
  };

  // How long a file must stay as it is before a short one is taken for what it is.
  static constexpr std::chrono::seconds settleTime{2};

  explicit ReturningFiles(std::shared_ptr<Clock> clock);

  // Reads the original `sha256` of `size` bytes once. `between` is called before each piece
  // (a stop throws from it).
  Found read(const library::ObjectStore& objects, const QString& sha256, qint64 size,
             const std::function<void()>& between = {});
  // Reads it until it is no longer settling, waiting on the clock between reads: on a worker
  // thread only.
  Found readWhenStill(const library::ObjectStore& objects, const QString& sha256, qint64 size,
                      const std::function<void()>& between = {});
  // Whether a file read was left settling: it is to be read again after settleTime.
  bool anySettling() const { return !seen_.isEmpty(); }
  bool settling(const QString& sha256) const { return seen_.contains(sha256); }

  // Called before each piece of every read, after the stop: the test's copy that is still
  // being written.
  std::function<void()> whileReading;

 private:
  struct Look {
    qint64 size = -1;
    qint64 changedNs = 0;
    qint64 statusNs = 0;
    bool operator==(const Look&) const = default;
  };
  struct Seen {
    Look look;
    Clock::Duration at;  // monotonic: when the file was first seen so
  };
  static std::optional<Look> lookAt(const std::filesystem::path& path);

  std::shared_ptr<Clock> clock_;
  QHash<QString, Seen> seen_;  // the files left settling, as last seen
};

}  // namespace vesk::shell
