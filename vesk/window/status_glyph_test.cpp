/*
 * Checks the glyph's line widths, its pixels, the motion of its ring and the colours of
 * StatusLabel. The pixel tests paint enlarged glyphs on a transparent image through draw, then
 * read single points with at and compare them with the palette. The widget tests change the shared
 * Appearance, so each sets the state it needs first and leaves it light with motion allowed.
 */
#include "vesk/window/appearance.h"
#include "vesk/window/status_glyph.h"
#include "vesk/window/status_label.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

namespace vesk::window {
namespace {

using K = AppearanceKind;

TEST(StatusGlyph, LineWidths) {
  struct Case {
    double size;
    bool contrast;
    double base, thin;
  };
  // Size 4 meets both minimums: 0.8 rises to 1.5, and 1.5 * 0.75 = 1.125 rises to 1.2. With
  // contrast its base is 1.875, and the thin width of 1.40625 clears the minimum unaided.
  const Case cases[] = {
      {9, false, 1.8, 1.35}, {10, false, 2.0, 1.5}, {10, true, 2.5, 1.875}, {4, false, 1.5, 1.2}, {4, true, 1.875, 1.40625},
  };
  for (const Case& c : cases) {
    const auto w = glyphLineWidths(c.size, c.contrast);
    EXPECT_DOUBLE_EQ(w.base, c.base) << c.size;
    EXPECT_DOUBLE_EQ(w.thin, c.thin) << c.size;
  }
}

constexpr int kScale = 8;

// A 10-point glyph drawn 8 times larger, so probes land on solid pixels.
QImage draw(CopyStatus status, K kind, std::optional<double> progress = std::nullopt) {
  QImage image(10 * kScale, 10 * kScale, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.scale(kScale, kScale);
  paintStatusGlyph(p, QRectF(0, 0, 10, 10), status, progress, kind);
  return image;
}

QColor at(const QImage& image, double x, double y) {
  // Takes glyph points, not pixels, and truncates: 0.3 reads pixel 2. Coordinates must stay below
  // 10 to fall inside the 80-pixel image.
  return image.pixelColor(static_cast<int>(x * kScale), static_cast<int>(y * kScale));
}

struct Probe {
  double x, y;
  std::optional<PaletteColor> colour;  // none: nothing drawn there
  double alpha = 1.0;
};

struct GlyphCase {
  const char* what;
  CopyStatus status;
  std::optional<double> progress;
  std::vector<Probe> probes;
};

TEST(StatusGlyph, PixelsPerStatusInLightAndDark) {
  // Probes sit well inside or outside a shape, away from softened edges. For queued, (7, 5) is 2
  // points right of centre, inside the ring's inner radius of 3 and off the half disc, so it must
  // be clear. For preparing at 0.5, (9, 5) lies on the filled right half, while (1, 5) shows only
  // the track.
  const std::vector<GlyphCase> cases = {
      {"on", CopyStatus::on, {}, {{5, 5, PaletteColor::green}, {0.3, 0.3, {}}}},
      {"queued", CopyStatus::queued, {}, {{3, 5, PaletteColor::green}, {7, 5, {}}, {9.5, 5, PaletteColor::green}}},
      {"update", CopyStatus::update, {}, {{5, 5, PaletteColor::green}, {2.8, 5, {}}, {1, 5, PaletteColor::green}}},
      {"library", CopyStatus::library, {}, {{0.5, 5, PaletteColor::neutralGlyph}, {5, 5, {}}, {2, 5, {}}}},
      {"attention", CopyStatus::attention, {}, {{5, 9, PaletteColor::rustGlyph}, {5, 2, PaletteColor::rustGlyph}, {1, 1, {}}}},
      {"kept", CopyStatus::kept, {}, {{0.6, 5, PaletteColor::ink}, {5, 0.6, PaletteColor::ink}, {5, 5, {}}}},
      {"remove", CopyStatus::remove, {},
       {{5, 5, PaletteColor::rust}, {0.6, 5, PaletteColor::rust}, {3, 7, PaletteColor::rust}, {3.2, 3.2, {}}}},
      {"preparing 0", CopyStatus::preparing, 0.0,
       {{5, 1, PaletteColor::pencil, 0.35}, {9, 5, PaletteColor::pencil, 0.35}, {5, 5, {}}}},
      {"preparing 0.5", CopyStatus::preparing, 0.5,
       {{9, 5, PaletteColor::pencil}, {2, 7.5, PaletteColor::pencil, 0.35}, {1, 5, PaletteColor::pencil, 0.35}}},
      {"preparing 1", CopyStatus::preparing, 1.0, {{1, 5, PaletteColor::pencil}, {5, 9, PaletteColor::pencil}}},
      {"preparing, no progress", CopyStatus::preparing, {}, {{5, 5, {}}}},
  };
  for (K kind : {K::light, K::dark}) {
    for (const GlyphCase& c : cases) {
      const QImage image = draw(c.status, kind, c.progress);
      for (const Probe& probe : c.probes) {
        SCOPED_TRACE(::testing::Message() << c.what << (kind == K::dark ? " dark" : " light") << " at " << probe.x
                                        << "," << probe.y);
        const QColor got = at(image, probe.x, probe.y);
        if (!probe.colour) {
          // A clear pixel has no colour worth comparing, so alpha alone is checked.
          EXPECT_EQ(got.alpha(), 0);
          continue;
        }
        const QColor want = resolvedColor(*probe.colour, kind);
        // The tolerances allow for rounding: the image stores colours premultiplied in 8 bits, so
        // a pixel at 0.35 alpha reads back slightly off.
        EXPECT_NEAR(got.alphaF(), probe.alpha, 0.02);
        EXPECT_NEAR(got.red(), want.red(), 3);
        EXPECT_NEAR(got.green(), want.green(), 3);
        EXPECT_NEAR(got.blue(), want.blue(), 3);
      }
    }
  }
}

TEST(StatusGlyph, IncreasedContrastThickensOutlines) {
  // At 2.2 from the edge, only the 2.5-wide high-contrast outline reaches.
  EXPECT_EQ(at(draw(CopyStatus::update, K::light), 2.2, 5).alpha(), 0);
  // The dot in the middle starts at 3.4, so it cannot be what fills this probe.
  EXPECT_GT(at(draw(CopyStatus::update, K::highContrastLight), 2.2, 5).alpha(), 200);
}

// The dotted ring turns while shown and stands still when the desktop asks for less motion.
TEST(StatusGlyph, RingTurnsUnlessReducedMotion) {
  Appearance::current().set({K::light, false});
  StatusGlyph glyph(CopyStatus::preparing, 10);
  glyph.show();
  EXPECT_TRUE(glyph.turning());
  // No events are processed before the next check, so the change has to reach the glyph within
  // this call.
  Appearance::current().set({K::light, true});
  EXPECT_FALSE(glyph.turning());
  // Stopping also resets the angle, so the still ring is drawn in its starting position.
  EXPECT_EQ(glyph.ringAngle(), 0);
  Appearance::current().set({K::light, false});
  EXPECT_TRUE(glyph.turning());
  // Known progress replaces the dotted ring with an arc, which does not turn.
  glyph.setStatus(CopyStatus::preparing, 0.4);
  EXPECT_FALSE(glyph.turning());
  // Dropping the progress while the glyph is shown brings the turning ring back, so it is hide()
  // that has to stop it.
  glyph.setStatus(CopyStatus::preparing);
  glyph.hide();
  EXPECT_FALSE(glyph.turning());
}

TEST(StatusLabel, AttentionReadsInRustOthersInTheSurroundingColour) {
  Appearance::current().set({K::dark, false});
  StatusLabel attention(CopyStatus::attention, "Needs attention", 9);
  StatusLabel on(CopyStatus::on, "On Desk", 9);
  EXPECT_EQ(attention.label()->palette().color(QPalette::WindowText), resolvedColor(PaletteColor::rust, K::dark));
  EXPECT_EQ(on.label()->palette().color(QPalette::WindowText), resolvedColor(PaletteColor::ink, K::dark));
  EXPECT_EQ(attention.accessibleName(), "Needs attention");
  // The same label must change colour along with its status, and text that looks like markup must
  // stay literal.
  on.set(CopyStatus::attention, "<b>x</b>");
  EXPECT_EQ(on.label()->textFormat(), Qt::PlainText);
  EXPECT_EQ(on.label()->palette().color(QPalette::WindowText), resolvedColor(PaletteColor::rust, K::dark));
  // Puts the shared appearance back for tests that run later in the same process.
  Appearance::current().set({K::light, false});
}

}  // namespace
}  // namespace vesk::window
