/*
 * Tries the library lock from one process and from two, checking who gets it, how a refusal is
 * reported and when the lock comes free. Attempts mostly go through a helper that turns the
 * constructor's exception into a value, and forked children pass their result back by exit status
 * or a pipe. Every test has its own temporary folder, so no lock carries over.
 */
#include "vesk/library/library_lock.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::library {
namespace {

// How taking the lock ends, as a value the tests compare.
std::optional<LibraryLock::Problem::Kind> tryLock(const QString& root) {
  try {
    // Dropped again on return, so a successful try leaves the library free.
    LibraryLock lock(root);
    return std::nullopt;
  } catch (const LibraryLock::Problem& problem) {
    return problem.kind;
  }
}

// Runs tryLock in a separate process: 0 locked, 1 in use, 2 unavailable.
int tryLockInChild(const QString& root) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child must leave by _exit: unwinding would destroy its inherited copy of `held`, whose
    // LOCK_UN would also free the parent's lock.
    const auto outcome = tryLock(root);
    ::_exit(!outcome ? 0 : *outcome == LibraryLock::Problem::Kind::inUse ? 1 : 2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // -1 matches no outcome, so a crashed child fails the comparison.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LibraryLock, SecondProcessFindsTheLibraryInUseAndReleaseFreesIt) {
  QTemporaryDir dir;
  const QString root = dir.path() + "/lib";
  {
    LibraryLock held(root);
    EXPECT_EQ(tryLockInChild(root), 1);
    // The same process opening again is another open file description: in use too.
    EXPECT_EQ(tryLock(root), LibraryLock::Problem::Kind::inUse);
  }
  EXPECT_EQ(tryLockInChild(root), 0);
  EXPECT_TRUE(QFileInfo::exists(root + "/.lock"));
}

TEST(LibraryLock, KilledHolderLeavesTheLockFreeAtOnce) {
  QTemporaryDir dir;
  const QString root = dir.path() + "/lib";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    // Locked before the byte is written, so the parent's read returns only once the lock is held.
    LibraryLock lock(root);
    const char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  // With the parent's write end closed, a child that dies early gives 0 here instead of a hang.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  EXPECT_EQ(tryLock(root), LibraryLock::Problem::Kind::inUse);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // The holder has been reaped by now, so its descriptors are closed.
  EXPECT_EQ(tryLock(root), std::nullopt);
  EXPECT_TRUE(QFileInfo::exists(root + "/.lock"));
}

TEST(LibraryLock, CreatesMissingParentsAndReportsAnUnwritableFolder) {
  QTemporaryDir dir;
  EXPECT_EQ(tryLock(dir.path() + "/a/b/c"), std::nullopt);
  EXPECT_TRUE(QFileInfo::exists(dir.path() + "/a/b/c/.lock"));

  if (::geteuid() == 0) GTEST_SKIP() << "permissions don't bind the superuser";
  const QString locked = dir.path() + "/locked";
  QDir().mkpath(locked);
  ::chmod(QFile::encodeName(locked).constData(), 0555);
  // Caught here because tryLock would drop errnoValue.
  try {
    LibraryLock lock(locked + "/lib");
    ADD_FAILURE() << "locked a library inside a read-only folder";
  } catch (const LibraryLock::Problem& problem) {
    EXPECT_EQ(problem.kind, LibraryLock::Problem::Kind::unavailable);
    EXPECT_EQ(problem.errnoValue, EACCES);
  }
  ::chmod(QFile::encodeName(locked).constData(), 0755);
}

}  // namespace
}  // namespace vesk::library
