#pragma once

#include <stdexcept>

namespace vesk::engine {

// A broken invariant inside the engine. The flat interface catches it and answers the
// internal error; the caller's process goes on.
class InternalFault : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

inline void engineAssert(bool condition, const char* what) {
  if (!condition) throw InternalFault(what);
}

}  // namespace vesk::engine
