#include "vesk/window/appearance.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widget tests need one QApplication with our style and palette; the desktop's portal is
// not read (tests set the appearance they draw in).
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("VESK_COLOR_SCHEME", "light");
  // Listing the tests happens without the test environment; no display is needed either way.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vesk::window::Appearance::current().install(app);
  return RUN_ALL_TESTS();
}
