#pragma once

#include "vesk/library/library_lock.h"

#include <QString>

namespace vesk::app {

// Whether a library at `root` has been let go: another opening could take its lock now.
inline bool lockFree(const QString& root) {
  try {
    const library::LibraryLock probe(root);
    return true;
  } catch (const library::LibraryLock::Problem&) {
    return false;
  }
}

}  // namespace vesk::app
