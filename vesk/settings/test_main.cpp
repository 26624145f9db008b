#include "vesk/window/appearance.h"

#include <QApplication>
#include <gtest/gtest.h>

// The views' tests need one QApplication with our style and palette.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests happens outside ctest's environment: no display there either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("VESK_COLOR_SCHEME", "light");
  QApplication app(argc, argv);
  vesk::window::Appearance::current().install(app);
  return RUN_ALL_TESTS();
}
