#pragma once

#include "vesk/preparation/cancel_token.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace vesk::shell {

// The long runs on one open library (an import, a backup, a check of every file, a restore), so
// that closing the library can stop them all and wait for their ends before its catalog closes.
// Any thread.
class LibraryRuns {
  struct State;

 public:
  // One run: its stop token, checked where the run can stop; the run has ended when the last
  // copy of it goes.
  class Run {
   public:
    const preparation::CancelToken& token() const;
    bool stopped() const { return token().isCancelled(); }

   private:
    friend class LibraryRuns;
    Run() = default;
    struct Entry;
    std::shared_ptr<Entry> entry_;
  };

  LibraryRuns();
  ~LibraryRuns();
  LibraryRuns(const LibraryRuns&) = delete;
  LibraryRuns& operator=(const LibraryRuns&) = delete;

  // A run begun once the runs are stopped is stopped from its start.
  Run begin();
  // Cancels the token of every run, and of every run begun from now on.
  void stop();
  bool stopped() const;
  bool running() const;
  // Calls `ended` once no run is left: here at once when none runs, else on the thread of the
  // last run to end.
  void whenEnded(std::function<void()> ended);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vesk::shell
