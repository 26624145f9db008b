/*
 * Opens the library in steps that each depend on the one before: lock, environment, integrity
 * check, then cleanup and the opening revision. Failures in building or checking become a
 * LaunchProblem, and the environment owns the lock, so dropping it frees the library.
 */
#include "vesk/shell/app_launch.h"

#include "vesk/backup/restore_leftovers.h"
#include "vesk/library/library_lock.h"
#include "vesk/shell/launch_failure.h"

#include <QDir>
#include <QUuid>

#include <exception>

namespace vesk::shell {

namespace {

using namespace std::chrono_literals;

// How long a start waits for a copy that is quitting, and how often it looks meanwhile.
constexpr Clock::Duration closingHolderWait = 5s;
constexpr Clock::Duration closingHolderPoll = 50ms;

// Needs a non-null exception pointer; the fixed sentence serves for anything not derived from
// std::exception.
QString describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("The library couldn’t be opened.");
  }
}

std::shared_ptr<AppEnvironment> build(const library::LibraryLocation& location,
                                      std::unique_ptr<library::LibraryLock> lock, const LaunchSettings& settings) {
  return std::make_shared<AppEnvironment>(AppEnvironment::Mode::library, location, std::move(lock), settings.clock,
                                          settings.options);
}

}  // namespace

// Only the variable's presence counts: an empty value or "0" also makes a test host.
bool isTestHost() { return qEnvironmentVariableIsSet("VESK_TEST_HOST"); }

LaunchResult launchLibrary(const LaunchSettings& settings) {
  if (isTestHost()) {
    const QString root = QDir::temp().filePath(QStringLiteral("vesk-test-host-") +
                                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    try {
      return build({root}, nullptr, settings);
    } catch (...) {
      return LaunchProblem::unreadable(describe(std::current_exception()));
    }
  }

  const library::LibraryLocation location =
      settings.location.root.isEmpty() ? library::LibraryLocation::defaultLocation() : settings.location;
  std::unique_ptr<library::LibraryLock> lock;
  // A copy that is quitting lets the library go within moments: waited for, not named as in use.
  const Clock::Duration giveUpAt = settings.clock->monotonic() + closingHolderWait;
  while (!lock) {
    try {
      lock = std::make_unique<library::LibraryLock>(location.root);
    } catch (const library::LibraryLock::Problem& problem) {
      // The deadline is tested after a failed try, so a closing holder gets one last look at 5 s,
      // after about 100 waits of 50 ms. Any other holder ends the start at the first look.
      if (!problem.closing || settings.clock->monotonic() >= giveUpAt) return lockProblem(problem, location.root);
      settings.clock->wait(closingHolderPoll);
    }
  }

  // Declared outside the try so that the handler can release it.
  std::shared_ptr<AppEnvironment> environment;
  std::vector<QString> rows;
  try {
    environment = build(location, std::move(lock), settings);
    rows = environment->database().quickCheck();
  } catch (const AppDatabase::Newer&) {
    return LaunchProblem::newer();
  } catch (...) {
    const OpeningFailure failure = OpeningFailure::of(std::current_exception());
    // quickCheck can throw once the environment is built; the reset then frees catalog and lock
    // before the disk is examined. If building threw, the pointer is still null.
    environment.reset();
    return openingProblem(failure, libraryDisk(location.root));
  }
  if (auto damaged = LaunchProblem::fromQuickCheck(rows)) return *damaged;
  // Runs only after a sound check, since a damaged catalog can't be relied on to say which objects
  // it names.
  backup::removeStrayObjects(environment->database(), environment->objects());
  // 3600 is in seconds: reopening 59 minutes after the last such revision adds none, at 60 it
  // does.
  environment->revisions().takeIfDue(QString(backup::CatalogRevisions::whenOpened), 3600);
  return environment;
}

}  // namespace vesk::shell
