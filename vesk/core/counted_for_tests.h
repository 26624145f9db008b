#pragma once

#include <atomic>

namespace vesk::test {

// Counts how many copies are alive: each one made must go exactly once.
struct Counted {
  static inline std::atomic<int> alive{0};
  explicit Counted(int v) : value(v) { ++alive; }
  Counted(const Counted& other) : value(other.value) { ++alive; }
  ~Counted() { --alive; }
  int value;
};

}  // namespace vesk::test
