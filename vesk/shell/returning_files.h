#pragma once

#include "vesk/core/clock.h"
#include "vesk/library/file_look.h"
#include "vesk/library/object_store.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk::shell {

// The reads of originals' files that may be coming back while they are read: a file copied in
// slowly is short, and changing, until the copy ends. A read that finds one different while its
// size or time moves tells nothing yet: the file is read again once it is still. A short one that
// stands still is incomplete (a copy may have paused) until it is whole or has stood still for
// long. Kept between looks, so that a look that can't wait tells the next one what it saw, and a
// file that looks as it did when it was last read isn't read again.
class ReturningFiles {
 public:
  enum class Found {
    whole,       // read, and it matches its fingerprint
    changed,     // read while still, and it doesn't
    gone,        // no file there
    unreadable,  // there, but it couldn't be read
    settling,    // moving as it was read, or short for a moment: read it again once it is still
    incomplete,  // short, and still for a while: it may still be being copied
  };

  // How long a file must stay as it is before a short one is taken for what it is.
  static constexpr std::chrono::seconds settleTime{2};
  // How long a short file must stay as it is before it is taken for what it is.
  static constexpr std::chrono::minutes incompleteTime = library::incompleteTime;

  explicit ReturningFiles(std::shared_ptr<Clock> clock);

  // Reads the original `sha256` of `size` bytes once, unless it looks as it did when a read left
  // it settling or incomplete. `between` is called before each piece (a stop throws from it).
  // `looked`: how the file looked when it was found changed.
  Found read(const library::ObjectStore& objects, const QString& sha256, qint64 size,
             const std::function<void()>& between = {}, library::FileLook* looked = nullptr);
  // Reads it until it is no longer settling, waiting on the clock between reads: on a worker
  // thread only.
  Found readWhenStill(const library::ObjectStore& objects, const QString& sha256, qint64 size,
                      const std::function<void()>& between = {}, library::FileLook* looked = nullptr);
  // Whether a file read was left settling: it is to be read again after settleTime.
  bool anySettling() const { return !seen_.isEmpty(); }
  bool settling(const QString& sha256) const { return seen_.contains(sha256); }
  // The files last seen shorter than their originals.
  QSet<QString> incompleteFiles() const;

  // Called before each piece of every read, after the stop: the test's copy that is still
  // being written.
  std::function<void()> whileReading;

 private:
  struct Seen {
    library::FileLook look;
    Clock::Duration at;  // monotonic: when the file was first seen so
    bool shorter = false;
  };

  std::shared_ptr<Clock> clock_;
  QHash<QString, Seen> seen_;  // the files left settling, as last seen
};

}  // namespace vesk::shell
