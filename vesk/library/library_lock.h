#pragma once

#include <QString>

#include <exception>

namespace vesk::library {

// Holds the library's exclusive lock for as long as the object lives: at most one running copy
// works on a library. The lock is flock on ".lock" in the root, so the kernel drops it when the
// descriptor closes, also when the process dies; no stale-lock clean-up exists.
class LibraryLock {
 public:
  // Why the lock could not be taken. It carries no sentence: the launch words it.
  struct Problem : std::exception {
    enum class Kind { unavailable, inUse };
    Kind kind;
    int errnoValue = 0;  // for `unavailable` only
    bool closing = false;  // for `inUse`: the holder has begun to let the library go

    Problem(Kind k, int e, bool c = false) : kind(k), errnoValue(e), closing(c) {}
    const char* what() const noexcept override;
  };

  // Creates the root (and its parents) when missing, then takes the lock without waiting.
  // Throws Problem: `inUse` when another open file holds it, `unavailable` with errno otherwise.
  explicit LibraryLock(const QString& root);
  ~LibraryLock();

  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

  int fd() const { return fd_; }

  // Tells a copy that finds the lock taken that this one is letting the library go (it quits or
  // opens another): the lock is free within moments. Cleared when the lock is next taken.
  void markClosing() const;

  // Whether another open file holds the lock of the library at `root`: looked at in a moment,
  // neither taking the lock for long nor making anything there.
  static bool heldAt(const QString& root);

 private:
  int fd_ = -1;
};

}  // namespace vesk::library
