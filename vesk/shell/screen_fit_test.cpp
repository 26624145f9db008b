#include "vesk/shell/screen_fit.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMainWindow>
#include <QScreen>

#include "vesk/shell/shell_test_application.h"

namespace vesk::shell {
namespace {

TEST(ScreenFit, AFirstSizeFitsTheScreenLessItsFrame) {
  // A 1366 × 768 laptop screen, a title bar of 30 and borders of 1.
  const QRect laptop(0, 0, 1366, 768);
  const QMargins frame(1, 30, 1, 1);
  struct Case {
    const char* what;
    QRect wanted;
    bool placed;
    QSize minimum;
    QRect fitted;
  };
  const Case cases[] = {
      {"the library's default size", {0, 0, 1280, 820}, false, {860, 560}, {0, 0, 1280, 737}},
      {"Reading Appearance's", {0, 0, 1240, 860}, false, {900, 640}, {0, 0, 1240, 737}},
      {"too wide as well", {0, 0, 1600, 900}, false, {}, {0, 0, 1364, 737}},
      {"a size that fits is kept", {0, 0, 400, 520}, false, {360, 300}, {0, 0, 400, 520}},
      {"a minimum above the room is the window's own promise", {0, 0, 900, 900}, false, {900, 800}, {0, 0, 900, 800}},
      {"an unplaced window is left where it is", {500, 300, 1280, 820}, false, {}, {500, 300, 1280, 737}},
      {"a placed one comes wholly onto the screen", {500, 300, 1280, 820}, true, {}, {84, 0, 1280, 737}},
      {"and not past its top left corner", {-40, -10, 300, 200}, true, {}, {0, 0, 300, 200}},
  };
  for (const Case& c : cases) EXPECT_EQ(fitOnScreen(c.wanted, c.placed, c.minimum, laptop, frame), c.fitted) << c.what;
  // A second screen to the right of the first.
  EXPECT_EQ(fitOnScreen({2000, 100, 1280, 820}, true, {}, QRect(1366, 0, 1920, 1050), frame),
            QRect(2000, 100, 1280, 820));
}

TEST(ScreenFit, ASheetOpensWithItsTitleBarOnTheScreen) {
  // A 1024 × 600 screen whose window manager draws a title bar of 22 and borders of 1; the
  // library fills it.
  const QRect small(0, 0, 1024, 600);
  const QMargins frame(1, 22, 1, 1);
  const QRect library(3, 6, 1018, 583);
  struct Case {
    const char* what;
    QRect available;
    QRect parentFrame;
    QSize size;
    QRect placed;  // the sheet's own geometry, inside its frame
  };
  const Case cases[] = {
      {"a tall report over the library", small, library, {482, 567}, {271, 25, 482, 567}},
      {"a small sheet centred over its window", small, library, {400, 200}, {312, 208, 400, 200}},
      {"taller than the room, capped with its frame at the top", small, library, {500, 700}, {262, 22, 500, 577}},
      {"over a window past the bottom right, brought back on", small, {600, 400, 400, 300}, {300, 200},
       {650, 399, 300, 200}},
      {"below a panel at the top", {0, 30, 1024, 570}, {0, 30, 1024, 570}, {482, 567}, {271, 52, 482, 547}},
  };
  for (const Case& c : cases) {
    const QRect placed = placeOver(c.parentFrame, c.size, {}, c.available, frame);
    EXPECT_EQ(placed, c.placed) << c.what;
    EXPECT_TRUE(c.available.contains(placed.marginsAdded(frame))) << c.what;
  }
}

// Every top-level window, whoever shows it: the rule lives in one place, watching the whole
// application.
TEST(ScreenFit, WindowsShownFitTheirScreen) {
  vesk::test::WidgetApplication application;
  ScreenFit fit(nullptr);
  QMainWindow main;
  main.setMinimumSize(200, 150);
  main.resize(5000, 4000);
  main.show();
  const QRect room = main.screen()->availableGeometry();
  EXPECT_LE(main.frameGeometry().width(), room.width());
  EXPECT_LE(main.frameGeometry().height(), room.height());
  EXPECT_GE(main.width(), 200);

  // A sheet over it, and a window placed off the screen's bottom right.
  QDialog sheet(&main);
  sheet.resize(room.width() * 2, room.height() * 2);
  sheet.show();
  EXPECT_TRUE(room.contains(sheet.frameGeometry())) << sheet.frameGeometry().y();
  QWidget placed;
  placed.setWindowTitle(QStringLiteral("placed"));
  placed.resize(300, 200);
  placed.move(room.right() - 100, room.bottom() - 50);
  placed.show();
  EXPECT_TRUE(room.contains(placed.frameGeometry()));

  // Once shown, a size the person gives it is theirs.
  main.hide();
  main.resize(room.width() + 100, room.height() + 100);
  main.show();
  EXPECT_EQ(main.size(), QSize(room.width() + 100, room.height() + 100));
}

}  // namespace
}  // namespace vesk::shell
