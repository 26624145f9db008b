#pragma once

#include "vesk/core/run_on.h"
#include "vesk/core/work_threads.h"

#include <utility>

namespace vesk::preparation {

// Runs blocking file work (reading a book, storing a pack with its sync to disk) on our helper
// threads, so the service's own thread, often the one drawing the windows, never waits on the
// disk. The work waits on no other work.
template <class Work>
auto offThread(Work work) {
  return runOn(*WorkThreads::helpers(), std::move(work));
}

}  // namespace vesk::preparation
