#include "vesk/app/journey_bus.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <optional>

// The journeys need one QApplication, as main() makes it, and a session bus of their own so that
// nothing reaches the person's desktop.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests happens without the test environment; no display is needed either way.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("VESK_COLOR_SCHEME", "light");
  std::optional<vesk::app::test::JourneyBus> bus;
  if (!::testing::GTEST_FLAG(list_tests)) bus.emplace();
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
