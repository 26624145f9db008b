#pragma once

#include <QCoreApplication>

namespace vesk::bench {

// The one application object of a benchmark program: event loops and queued calls need it, and
// Qt allows only one per process however many benchmark files ask for it.
inline QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

}  // namespace vesk::bench
