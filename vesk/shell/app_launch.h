#pragma once

#include "vesk/shell/app_environment.h"

#include <memory>
#include <variant>

namespace vesk::shell {

// The open library, or why it can't be opened.
using LaunchResult = std::variant<std::shared_ptr<AppEnvironment>, LaunchProblem>;

struct LaunchSettings {
  std::shared_ptr<Clock> clock{std::shared_ptr<void>(), &Clock::system()};  // not owned: lives as long as the process
  AppEnvironment::Options options;
  // The library folder; the default one when empty.
  library::LibraryLocation location;
};

// Opens the library: takes its lock (waiting a few seconds, through the clock, for a copy that
// is quitting to let it go), builds the environment, checks the catalog's integrity
// and takes the "When vesk opened" revision at most once an hour. Never throws; whenever it
// answers a problem the lock is already released. Under a test host (VESK_TEST_HOST) it opens
// a fresh temporary library without a lock, check or revision.
LaunchResult launchLibrary(const LaunchSettings& settings = {});

// The process runs under a test host: no lock, no reader hub, no folder monitor.
bool isTestHost();

}  // namespace vesk::shell
