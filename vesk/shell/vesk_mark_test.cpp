/*
 * Checks the mark by reading single pixels of it over a known background, then checks the widget's
 * size, label and tint. The probes are given in design units, which DrawnMark::at() maps to pixels
 * with its own copy of the painting's transform, so the two have to change together.
 */
#include "vesk/shell/vesk_mark.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTransform>

#include "vesk/shell/shell_test_application.h"

namespace vesk::shell {
namespace {

const QColor kBackground(200, 30, 30);
const QColor kInk(20, 40, 220);

// The mark drawn at 240 px over a solid background; points are read in design units.
struct DrawnMark {
  explicit DrawnMark(bool asleep) : image(240, 240, QImage::Format_ARGB32_Premultiplied) {
    image.fill(kBackground);
    QPainter p(&image);
    paintVeskMark(p, QRectF(0, 0, 240, 240), kInk, asleep);
  }
  // 240 px over 120 units gives the scale of 2; the pivot (60, 64) lands on pixel (120, 128).
  QColor at(double x, double y) const {
    QTransform t;
    t.scale(2, 2);
    t.translate(60, 64);
    t.rotate(-7);
    t.translate(-60, -64);
    const QPointF p = t.map(QPointF(x, y));
    return image.pixelColor(int(p.x()), int(p.y()));
  }
  QImage image;
};

enum class Shows { background, ink };

struct Probe {
  const char* where;
  double x, y;
  Shows awake, asleep;
};

TEST(VeskMarkTest, ErasedShapesShowTheBackgroundAndNothingElse) {
  // The points sit clear of edges, where antialiasing would blend the two colours and break the
  // exact comparison. (38, 62) is ink when awake, being inside the pupil, and a hole when asleep,
  // in the middle of the lid's arc.
  const Probe probes[] = {
      {"below the chin", 60, 114, Shows::background, Shows::background},
      {"forehead", 60, 40, Shows::ink, Shows::ink},
      {"pupil", 41, 59, Shows::ink, Shows::ink},
      {"eye white above the pupil", 38, 50, Shows::background, Shows::ink},
      {"pupil highlight", 38.5, 56, Shows::background, Shows::ink},
      {"closed eye's arc", 38, 62, Shows::ink, Shows::background},
      {"tongue beside its line", 63.5, 94, Shows::background, Shows::background},
      {"nose", 60, 67, Shows::background, Shows::background},
  };
  const DrawnMark awake(false), asleep(true);
  for (const Probe& probe : probes) {
    for (bool sleeping : {false, true}) {
      const Shows expected = sleeping ? probe.asleep : probe.awake;
      const QColor seen = (sleeping ? asleep : awake).at(probe.x, probe.y);
      EXPECT_EQ(seen, expected == Shows::ink ? kInk : kBackground)
          << probe.where << (sleeping ? " (asleep)" : " (awake)");
    }
  }
}

TEST(VeskMarkTest, WidgetIsASquareOfItsSizeLabelledByState) {
  vesk::test::WidgetApplication app;
  VeskMark awake(48, false), asleep(48, true), none(0, false);
  EXPECT_EQ(awake.sizeHint(), QSize(48, 48));
  EXPECT_EQ(awake.accessibleName(), "vesk");
  EXPECT_EQ(asleep.accessibleName(), "vesk, asleep");
  EXPECT_EQ(none.sizeHint(), QSize(0, 0));

  QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  awake.setColor(kInk);
  // Leaving out DrawWindowBackground keeps the widget's background off the image, so the corner
  // shows what the mark left untouched.
  awake.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << "the corner stays transparent";
  // At 0.4 px a unit, (24, 18) is near (60, 45) in the design, above the eyes.
  EXPECT_EQ(image.pixelColor(24, 18), kInk) << "the forehead is tinted";
}

}  // namespace
}  // namespace vesk::shell
