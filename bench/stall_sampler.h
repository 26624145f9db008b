// Where a stalled thread is: another thread asks it, by a signal, for its call stack.
// The handler only records return addresses with libunwind's local unwinder, which is safe in a
// signal handler; the addresses are named afterwards, on the asking thread.
#pragma once

#include <pthread.h>

#include <string>
#include <vector>

namespace vesk::bench {

class StallSampler {
 public:
  // Samples the calling thread from now on.
  StallSampler();
  ~StallSampler();

  // From another thread: the sampled thread's stack now, innermost frame first, as
  // "function (library)" lines. Empty when it didn't answer within a second.
  std::vector<std::string> sample() const;

 private:
  pthread_t thread_;
};

}  // namespace vesk::bench
