#pragma once

#include <QApplication>

namespace vesk::test {

// The one QApplication of a test program: widgets need it, and Qt allows only one per process.
inline QApplication& widgetApplication() {
  static int argc = 1;
  static char name[] = "vesk-shell-tests";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

}  // namespace vesk::test
