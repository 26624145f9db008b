#include "vesk/app/journey_bus.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

// The journeys need one QApplication, as main() makes it, and a session bus of their own so that
// nothing reaches the person's desktop.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests happens without the test environment; no display is needed either way.
  // The journeys drive the windows at their own sizes: on a desktop's screen, not the offscreen
  // platform's 800 × 600, where a window now takes the screen and scrolls.
  QTemporaryDir screen;
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty() || platform == "offscreen") {
    QFile config(screen.filePath("desktop.json"));
    if (config.open(QIODevice::WriteOnly)) {
      config.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080}]})");
      config.close();
      qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.fileName()).toUtf8());
    } else {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
  }
  qputenv("VESK_COLOR_SCHEME", "light");
  std::optional<vesk::app::test::JourneyBus> bus;
  if (!::testing::GTEST_FLAG(list_tests)) bus.emplace();
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
